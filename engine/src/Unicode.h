#pragma once
// UTF-16 <-> UTF-8 for the engine's C interface (the engine links nothing of the component).
#include <string>
#include <string_view>

namespace morvapdoc {

// Invalid or lone surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view text);
std::string ToUtf8(const char16_t* text);  // null gives ""
// Converts text from `at` on into out, as much as fits in `room` bytes, advancing `at`;
// returns the bytes written (0 only at the end of text, or with room below 4).
size_t ToUtf8Part(std::u16string_view text, size_t& at, char* out, size_t room);
std::u16string ToUtf16(std::string_view utf8);

// Code points of a UTF-8 text, each as its own UTF-8 substring (for comb cells).
std::u32string CodePoints(std::string_view utf8);
std::string CodePointUtf8(char32_t c);

}  // namespace morvapdoc
