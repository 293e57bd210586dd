/*
 * Checks the copies and pages text of a print request and splits it, without expanding the pages
 * into numbers. CheckCopiesAndPages divides at the colon, then has IsValidCopies judge the left
 * part and IsValidPageList the right. The list is divided at commas, and a piece that is not one
 * of the three words goes to IsValidPageRange. The checkers just answer true or false;
 * CheckCopiesAndPages turns a false into an error.
 */
#include "output/PageList.h"

#include <vector>

#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "errors/TheError.h"

namespace kavrinprt {

namespace {

constexpr std::u16string_view kWrongRangeText = u"Неверный диапазон страниц";

// Keeps empty parts, so "1,,2" gives "1", "" and "2", and an empty text gives one empty part. The
// views point into `text`, which must outlive them.
std::vector<std::u16string_view> SplitAt(std::u16string_view text, char16_t separator) {
  std::vector<std::u16string_view> parts;
  size_t start = 0;
  for (size_t p; (p = text.find(separator, start)) != std::u16string_view::npos; start = p + 1)
    parts.push_back(text.substr(start, p - start));
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace

// For example "3 - 5" runs S1, S10, S2, S2, S3 and is accepted, while "05" fails at the zero and
// "1 2" at the second number.
bool IsValidPageRange(std::u16string_view text) {
  // S0 before a number, S1 in the first, S10 after it, S2 after "-", S3 in the second,
  // S30 after it.
  enum State { S0, S1, S10, S2, S3, S30, Fail };
  State state = S0;
  for (char16_t c : text) {
    const bool space = c == u' ';
    const bool nonZero = c >= u'1' && c <= u'9';
    const bool zero = c == u'0';
    switch (state) {
      case S0:
        state = space ? S0 : nonZero ? S1 : Fail;
        break;
      case S1:
        state = space ? S10 : (nonZero || zero) ? S1 : c == u'-' ? S2 : c == u',' ? S0 : Fail;
        break;
      case S10:
        state = space ? S10 : c == u'-' ? S2 : c == u',' ? S0 : Fail;
        break;
      case S2:
        state = space ? S2 : nonZero ? S3 : Fail;
        break;
      case S3:
        state = space ? S30 : (nonZero || zero) ? S3 : c == u',' ? S0 : Fail;
        break;
      case S30:
        state = space ? S30 : c == u',' ? S0 : Fail;
        break;
      case Fail:
        break;
    }
    if (state == Fail) return false;
  }
  // Ending in S0 or S2 means a number is still awaited, so an empty text, "1," and "1-" are
  // refused.
  return state == S1 || state == S3 || state == S10 || state == S30;
}

bool IsValidPageList(std::u16string_view text) {
  text = TrimSpaces(text);
  if (text.empty()) return true;
  for (std::u16string_view piece : SplitAt(text, u',')) {
    piece = TrimSpaces(piece);
    if (piece == u"все" || piece == u"чет" || piece == u"нечет") continue;
    if (piece.empty() || !IsValidPageRange(piece)) return false;
  }
  return true;
}

bool IsValidCopies(std::u16string_view text) {
  text = TrimSpaces(text);
  if (text.empty()) return false;
  long long value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
    // Tested after each digit, so a long row of digits is refused before `value` can overflow.
    if (value > 0x7FFFFFFF) return false;  // beyond a 32-bit signed number
  }
  return value >= 1 && value <= 100;
}

CopiesAndPages CheckCopiesAndPages(bool firstEdition, std::u16string_view text) {
  CopiesAndPages result;
  const std::vector<std::u16string_view> parts = SplitAt(text, u':');
  std::u16string_view pages = text;
  // "2:1-3" gives 2 copies and pages "1-3". Without a colon the whole text is the pages and copies
  // stays 1.
  if (parts.size() == 2) {
    if (firstEdition) Raise(err::kWrongPageRange, std::u16string(kWrongRangeText));
    if (!IsValidCopies(parts[0]))
      Raise(err::kWrongCopies, u"Неверное число копий, задайте от 1 до 100");
    int32_t copies = 0;
    // Cannot overflow, because IsValidCopies has already limited the same trimmed digits to 100.
    for (char16_t c : TrimSpaces(parts[0])) copies = copies * 10 + (c - u'0');
    result.copies = copies;
    pages = parts[1];
  } else if (parts.size() > 2) {
    Raise(err::kWrongPageRange, std::u16string(kWrongRangeText));
  }
  if (!IsValidPageList(pages)) Raise(err::kWrongPageRange, std::u16string(kWrongRangeText));
  result.pages = std::u16string(pages);
  return result;
}

}  // namespace kavrinprt
