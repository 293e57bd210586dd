#pragma once
// Conversions between the component's internal UTF-16 text and UTF-8 (libraries, files, the C ABI).
#include <string>
#include <string_view>

namespace kavrinprt {

// The one UTF-8/UTF-16 codec of the component. A lone surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);
void AppendUtf8(std::u16string_view text, std::string& out);
// How many units at the start of `text` lie in [low, high) (high at most 0x8000), counted
// eight at a time: the count may stop short of the first unit outside, at a multiple of
// eight; the caller goes on unit by unit from there.
size_t UnitsInRange(std::u16string_view text, char16_t low, char16_t high);
// Invalid UTF-8 sequences become U+FFFD.
std::u16string FromUtf8(std::string_view text);
// Whether `text` is well-formed UTF-8: no stray or missing continuation byte, no overlong
// form, no surrogate, nothing above U+10FFFF.
bool IsUtf8(std::string_view text);

// Removes leading and trailing spaces (U+0020 only, as the system trims).
std::u16string_view TrimSpaces(std::u16string_view text);

// Decimal text of a signed 32-bit number.
std::u16string DecimalText(long long value);

}  // namespace kavrinprt
