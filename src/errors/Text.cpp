#include "errors/Text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kavrinprt {

namespace {

// The character that starts at `p` (before `end`) as well-formed UTF-8: no stray or missing
// continuation byte, no overlong form, no surrogate, nothing above U+10FFFF. Returns its
// length in bytes, 0 when the bytes there are not such a character.
size_t DecodeUtf8(const unsigned char* p, const unsigned char* end, char32_t& c) {
  const unsigned char b = *p;
  if (b < 0x80) {
    c = b;
    return 1;
  }
  const int extra = b >= 0xF0 && b < 0xF5   ? 3
                    : b >= 0xE0 && b < 0xF0 ? 2
                    : b >= 0xC2 && b < 0xE0 ? 1
                                            : 0;
  if (extra == 0 || end - p <= extra) return 0;
  c = extra == 3 ? b & 0x07 : extra == 2 ? b & 0x0F : b & 0x1F;
  for (int k = 1; k <= extra; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (p[k] & 0x3F);
  }
  if (extra == 2 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) return 0;
  if (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) return 0;
  return static_cast<size_t>(extra) + 1;
}

// The code point at text[i] (a lone surrogate as U+FFFD); `i` moves past a surrogate pair.
inline char32_t CodePointAt(std::u16string_view text, size_t& i) {
  char32_t c = text[i];
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
      text[i + 1] <= 0xDFFF) {
    c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    ++i;
  } else if (c >= 0xD800 && c <= 0xDFFF) {
    c = 0xFFFD;  // a lone surrogate has no UTF-8 form
  }
  return c;
}

}  // namespace

size_t UnitsInRange(std::u16string_view text, char16_t low, char16_t high) {
  size_t i = 0;
#if defined(__SSE2__)
  // As signed 16-bit numbers, units of 0x8000 and above are below any `low`.
  const __m128i below = _mm_set1_epi16(static_cast<int16_t>(low));
  const __m128i top = _mm_set1_epi16(static_cast<int16_t>(high - 1));
  for (; i + 8 <= text.size(); i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i outside = _mm_or_si128(_mm_cmplt_epi16(v, below), _mm_cmpgt_epi16(v, top));
    if (_mm_movemask_epi8(outside) != 0) break;
  }
#else
  while (i < text.size() && text[i] >= low && text[i] < high) ++i;
#endif
  return i;
}

void AppendUtf8(std::u16string_view text, std::string& out) {
  // Written in place, not grown byte by byte: a short text into room for its longest form
  // (three bytes a UTF-16 unit; a pair's four bytes take two units), then cut to what was
  // written; a long one into room of its measured size, so that no spare room stays.
  size_t room = 3 * text.size();
  if (text.size() > 4096) {
    room = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const char32_t c = text[i] < 0x80 ? text[i] : CodePointAt(text, i);
      room += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }
  }
  const size_t start = out.size();
  out.resize(start + room);
  char* const begin = out.data();
  char* p = begin + start;
  const size_t size = text.size();
  for (size_t i = 0; i < size; ++i) {
    // Runs of ASCII (most of the data: digits, codes, sums) found in blocks.
    const size_t run = UnitsInRange(text.substr(i), 0, 0x80);
    for (size_t k = 0; k < run; ++k) p[k] = static_cast<char>(text[i + k]);
    p += run;
    i += run;
    if (i == size) break;
    if (text[i] < 0x80) {
      *p++ = static_cast<char>(text[i]);
      continue;
    }
    const char32_t c = CodePointAt(text, i);
    if (c < 0x800) {
      *p++ = static_cast<char>(0xC0 | (c >> 6));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *p++ = static_cast<char>(0xE0 | (c >> 12));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *p++ = static_cast<char>(0xF0 | (c >> 18));
      *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out.resize(static_cast<size_t>(p - begin));
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  AppendUtf8(text, out);
  return out;
}

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    char32_t c = 0;
    const size_t length = DecodeUtf8(p, end, c);
    if (length == 0) {
      out.push_back(0xFFFD);
      ++p;
    } else if (c >= 0x10000) {
      p += length;
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      p += length;
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

bool IsUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  char32_t c = 0;
  while (p < end) {
    const size_t length = DecodeUtf8(p, end, c);
    if (length == 0) return false;
    p += length;
  }
  return true;
}

std::u16string_view TrimSpaces(std::u16string_view text) {
  size_t b = text.find_first_not_of(u' ');
  if (b == std::u16string_view::npos) return {};
  size_t e = text.find_last_not_of(u' ');
  return text.substr(b, e - b + 1);
}

std::u16string DecimalText(long long value) {
  std::string s = std::to_string(value);
  return std::u16string(s.begin(), s.end());
}

}  // namespace kavrinprt
