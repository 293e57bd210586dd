/*
 * Converts between UTF-16, UTF-8 and single code points, putting U+FFFD in place of malformed
 * input instead of failing. NextUtf16 and NextUtf8 take one code point off the input and advance
 * the caller's index by at least one unit, so the loops around them always end. PutUtf8 does the
 * encoding for every output in UTF-8, except the runs of ASCII that ToUtf8Part copies directly.
 */
#include "Unicode.h"

#include <algorithm>

namespace morvapdoc {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Writes c as UTF-8 at out (room for 4 bytes); returns the bytes written.
size_t PutUtf8(char* out, char32_t c) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  // U+0416 becomes 0xD0 0x96: the upper bits 0x10 go into the first byte, the low six, 0x16, into
  // the second.
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  // The range is not checked here; a value above 0x10FFFF has no valid UTF-8 form.
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

void AppendUtf8(std::string& out, char32_t c) {
  char bytes[4];
  out.append(bytes, PutUtf8(bytes, c));
}

// The code point at text[i], advancing i past it; a lone surrogate gives U+FFFD.
char32_t NextUtf16(std::u16string_view text, size_t& i) {
  char32_t c = text[i++];
  // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A high surrogate without its partner
  // uses up one unit, so the next unit is read afresh.
  if (c >= 0xD800 && c <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
    return 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
  return c >= 0xD800 && c <= 0xDFFF ? kReplacement : c;
}

// Decodes one code point at text[i], advancing i; malformed input gives U+FFFD.
char32_t NextUtf8(std::string_view text, size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i++]);
  if (b0 < 0x80) return b0;
  int extra;
  char32_t c;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, c = b0 & 0x07;
  } else {
    return kReplacement;
  }
  for (int k = 0; k < extra; ++k) {
    // The offending byte is not consumed: 0xD0 0x41 gives U+FFFD and then "A".
    if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
      return kReplacement;
    c = (c << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  // Smallest value allowed for each number of continuation bytes. It rejects overlong forms such
  // as 0xC0 0x80, which would decode to 0.
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kReplacement;
  return c;
}

}  // namespace

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (size_t i = 0; i < text.size();) AppendUtf8(out, NextUtf16(text, i));
  return out;
}

size_t ToUtf8Part(std::u16string_view text, size_t& at, char* out, size_t room) {
  size_t written = 0;
  // Four bytes is the longest code point, so one is never split between calls. `written` never
  // exceeds `room`, which keeps the subtraction from wrapping.
  while (at < text.size() && room - written >= 4) {
    // A run of ASCII (most of a document's markup) a unit a byte, keeping 3 bytes of room
    // as a code point at a time does.
    const size_t run = std::min(text.size() - at, room - written - 3);
    size_t k = 0;
    for (; k < run && text[at + k] < 0x80; ++k) out[written + k] = static_cast<char>(text[at + k]);
    at += k, written += k;
    if (k == 0) written += PutUtf8(out + written, NextUtf16(text, at));
  }
  return written;
}

std::string ToUtf8(const char16_t* text) {
  return text ? ToUtf8(std::u16string_view(text)) : std::string();
}

std::u16string ToUtf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input: no sequence gives more units than it has bytes.
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const char32_t c = NextUtf8(utf8, i);
    if (c >= 0x10000) {
      // For 0x1F600 the offset is 0xF600: its upper part 0x3D gives 0xD83D, its low ten bits 0x200
      // give 0xDE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::u32string CodePoints(std::string_view utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) out += NextUtf8(utf8, i);
  return out;
}

std::string CodePointUtf8(char32_t c) {
  std::string out;
  AppendUtf8(out, c);
  return out;
}

}  // namespace morvapdoc
