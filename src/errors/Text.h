#pragma once
// Conversions between the component's internal UTF-16 text and UTF-8 (libraries, files, the C ABI).
#include <string>
#include <string_view>

namespace kavrinprt {

std::string ToUtf8(std::u16string_view text);
// Invalid UTF-8 sequences become U+FFFD.
std::u16string FromUtf8(std::string_view text);

// Removes leading and trailing spaces (U+0020 only, as the system trims).
std::u16string_view TrimSpaces(std::u16string_view text);

// Decimal text of a signed 32-bit number.
std::u16string DecimalText(long long value);

}  // namespace kavrinprt
