/*
 * Runs the page-list, page-range and copies validators over tables of strings, then the splitter
 * that parses a "copies:pages" text. The validators share one table shape and one checking loop,
 * since each turns a string into a yes or no. CheckCopiesAndPages returns a pair or throws, so it
 * has its own table holding either outcome. The last test takes one such exception through
 * TheError and compares what a caller receives.
 */
#include <gtest/gtest.h>

#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "output/PageList.h"
#include "support/FailureOf.h"

namespace kavrinprt {
namespace {

struct Verdict {
  const char16_t* text;
  bool valid;
};

// N is deduced from the array, so a table can grow without a count to maintain. The guillemets in
// the failure message make empty and blank texts visible.
template <size_t N>
void ExpectVerdicts(bool (*check)(std::u16string_view), const Verdict (&cases)[N]) {
  for (const Verdict& c : cases) EXPECT_EQ(check(c.text), c.valid) << "«" << ToUtf8(c.text) << "»";
}

TEST(PageList, ValidAndInvalidLists) {
  const Verdict cases[] = {
      {u"", true},
      {u"   ", true},
      {u"1,3,5-12", true},
      {u"1-3,7", true},
      {u" 1 , 3 , 5 - 12 ", true},
      {u"5-3", true},  // order is the engine's affair
      {u"10,20-30", true},
      {u"все", true},
      {u"чет,1", true},
      {u"нечет , 2-4", true},
      {u"1,,3", false},
      {u"1,", false},
      {u",1", false},
      {u"0", false},
      {u"01", false},
      {u"2-", false},
      {u"3-1-2", false},
      {u"1;2", false},
      {u"1 2", false},
      {u"1-02", false},
      {u"Чет", false},
      {u"ЧЕТ", false},
      {u"четный", false},
      {u"１", false},  // digits are the ASCII digits only
  };
  ExpectVerdicts(&IsValidPageList, cases);
}

// Stricter than the list check above: an empty text and the word "все" are valid lists but not
// valid ranges.
TEST(PageList, RangeMachineAcceptsNumbersAndRangesOnly) {
  const Verdict cases[] = {
      {u"1", true},   {u" 12 ", true}, {u"1 - 2", true},  {u"1-2,3", true}, {u"", false},
      {u"1,", false}, {u"-1", false},  {u"1-2-3", false}, {u"все", false},  {u"1 -2 3", false},
  };
  ExpectVerdicts(&IsValidPageRange, cases);
}

// Leading zeros are accepted here, so "007" counts as 7, while the page list refuses "01".
TEST(PageList, Copies) {
  const Verdict cases[] = {
      {u"1", true},    {u"100", true}, {u" 7 ", true},
      {u"007", true},  {u"0", false},  {u"101", false},
      {u"", false},    {u" ", false},  {u"-1", false},
      {u"1.0", false}, {u"+5", false}, {u"99999999999", false},  // beyond a 32-bit number
  };
  ExpectVerdicts(&IsValidCopies, cases);
}

TEST(PageList, CheckCopiesAndPagesSplitsOrRefusesWithExactMessages) {
  constexpr int32_t kOk = 0;
  // Both strings are named locals because the table keeps their c_str() pointers, which must stay
  // valid until the loop ends.
  const std::u16string range = u"Неверный диапазон страниц";
  const std::u16string copies = u"Неверное число копий, задайте от 1 до 100";
  struct Case {
    bool firstEdition;
    const char16_t* text;
    int32_t number;
    int32_t copies;
    const char16_t* pages;  // or the message
  } cases[] = {
      {false, u"", kOk, 1, u""},
      {false, u"3:", kOk, 3, u""},
      {false, u"2: 1-3", kOk, 2, u" 1-3"},  // the page text stays as written
      {false, u" 100 :чет", kOk, 100, u"чет"},
      {false, u"1-3,7", kOk, 1, u"1-3,7"},
      {true, u"1-3,7", kOk, 1, u"1-3,7"},
      {true, u"1:", err::kWrongPageRange, 0, range.c_str()},
      {true, u"2:1-3", err::kWrongPageRange, 0, range.c_str()},
      {false, u"101:1", err::kWrongCopies, 0, copies.c_str()},
      {false, u"0:1", err::kWrongCopies, 0, copies.c_str()},
      {false, u":1", err::kWrongCopies, 0, copies.c_str()},
      {false, u"1:2:3", err::kWrongPageRange, 0, range.c_str()},
      {false, u"2:1,,3", err::kWrongPageRange, 0, range.c_str()},
      {false, u"0", err::kWrongPageRange, 0, range.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("«" + ToUtf8(c.text) + "»" + (c.firstEdition ? " first edition" : ""));
    try {
      CopiesAndPages r = CheckCopiesAndPages(c.firstEdition, c.text);
      // Catches a missing refusal: if a case that expects an error returns normally, its nonzero
      // number differs from kOk. An unexpected KavrinError fails in the same way in the handler,
      // so neither outcome passes unnoticed.
      EXPECT_EQ(c.number, kOk);
      EXPECT_EQ(r.copies, c.copies);
      EXPECT_EQ(r.pages, c.pages);
    } catch (const KavrinError& e) {
      EXPECT_EQ(e.Number(), c.number);
      EXPECT_EQ(e.Description(), c.pages);
    }
  }
}

TEST(PageList, RefusalsReachTheCallerWithTheirOwnWording) {
  TheError error;
  try {
    CheckCopiesAndPages(false, u"101:1");
  } catch (...) {
    error.AssociateCurrent(u"Проверка числа копий и диапазона страниц");
  }
  const KavrinError e = test::FailureOf([&] { error.Rethrow(); });
  EXPECT_EQ(e.Number(), err::kWrongCopies);
  // The wording gains a closing full stop on its way through TheError; the same message caught
  // directly in the test above has none. The step text given to AssociateCurrent does not appear
  // in it.
  EXPECT_EQ(e.Description(), u"Неверное число копий, задайте от 1 до 100.");
}

}  // namespace
}  // namespace kavrinprt
