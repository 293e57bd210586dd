/*
 * Pins down how failures are worded and numbered on their way up. A procedure runs inside Steps,
 * which notes the current step; a foreign failure picks up the step text of each level it passes,
 * while one of the library's own numbers keeps its wording. At the top, ThrowOut turns the
 * recorded error into its final form and ends most texts with the package name from a provider.
 * That provider is shared state, so tests that use ThrowOut set it first. The last test covers the
 * text conversions.
 */
#include <gtest/gtest.h>

#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "support/FailureOf.h"

namespace kavrinprt {
namespace {

using test::FailureOf;

// A fixed package name, so that the final texts do not depend on any installed records.
std::u16string TestPackage() {
  return u"Тарвелин 1.0.0";
}

// The listed numbers are tested one by one, then the whole span from 0x80040000 to 0x800501FF is
// counted. The list holds 33 different numbers inside that span, so a count of 33 means that no
// other number there is taken for an own one. A new own number needs both the list and the count
// changed.
TEST(IsOwnError, ExactlyTheOwnNumbers) {
  const uint32_t own[] = {0x80040001, 0x80040004, 0x80040005, 0x8004000A, 0x8004000B, 0x8004000F,
                          0x80040010, 0x80040014, 0x80040027, 0x80040028, 0x80040029, 0x8004002D,
                          0x80040032, 0x80040033, 0x8004003C, 0x8004003D, 0x80040046, 0x80040047,
                          0x80040050, 0x8004005A, 0x80040063, 0x80040064, 0x80040065, 0x80040066,
                          0x80040067, 0x80040068, 0x8004006E, 0x80040078, 0x80040082, 0x80040083,
                          0x80050030, 0x80050035, 0x800501C5};
  int count = 0;
  for (uint32_t n : own) EXPECT_TRUE(IsOwnError(static_cast<int32_t>(n))) << std::hex << n;
  // Every other number of the two own ranges, and some foreign ones, is foreign.
  for (uint32_t n = 0x80040000; n <= 0x800501FF; ++n) count += IsOwnError(static_cast<int32_t>(n));
  EXPECT_EQ(count, 33);
  for (int32_t n : {0, 5, 53, 1400, -1, static_cast<int32_t>(0x8007007E)})
    EXPECT_FALSE(IsOwnError(n));
}

// Spaces at both ends go, and a stop is added unless the text already ends with a stop, an
// exclamation mark or a question mark. A blank description stays empty and gets no stop. The
// location is trimmed too but never given a stop, since it is later joined to the description.
TEST(TheError, AssociateTrimsAndEndsWithStop) {
  struct Case {
    std::u16string description, expected;
  } cases[] = {
      {u"  нет файла  ", u"нет файла."},
      {u"нет файла.", u"нет файла."},
      {u"Неверно!", u"Неверно!"},
      {u"Что?", u"Что?"},
      {u"   ", u""},
  };
  for (const auto& c : cases) {
    TheError e;
    e.Associate(5, c.description, u"  Проверка параметра ");
    EXPECT_EQ(e.Description, c.expected);
    EXPECT_EQ(e.Location, u"Проверка параметра");
    EXPECT_EQ(e.Number, 5);
  }
}

// For an own number the location is dropped on rethrow; for a foreign one it is put in front,
// separated by a colon.
TEST(TheError, RethrowKeepsOwnWordingAndChainsForeignSteps) {
  TheError own;
  own.Associate(err::kDataErrors, u"Обнаружены ошибки в данных", u"Проверка данных");
  KavrinError a = FailureOf([&] { own.Rethrow(); });
  EXPECT_EQ(a.Number(), err::kDataErrors);
  EXPECT_EQ(a.Description(), u"Обнаружены ошибки в данных.");

  TheError foreign;
  foreign.Associate(5, u"Отказано в доступе", u"Проверка параметра");
  KavrinError b = FailureOf([&] { foreign.Rethrow(); });
  EXPECT_EQ(b.Number(), 5);
  EXPECT_EQ(b.Description(), u"Проверка параметра : Отказано в доступе.");

  // Nothing was associated with this error, so both ways of raising it return quietly.
  TheError none;
  EXPECT_NO_THROW(none.Rethrow());
  EXPECT_NO_THROW(none.ThrowOut(true));
}

// Two procedures deep: the outer step, the inner step, the inner description.
TEST(Steps, ForeignFailureCollectsEveryLevelsStepText) {
  // The number 2 is foreign, so the inner run adds its step to the description and raises again;
  // the outer run then puts its own step before that.
  auto inner = [] {
    Steps::Run([](Steps& s) {
      s.step = u"Открытие файла";
      Raise(2, u"Нет такого файла или каталога");
    });
  };
  KavrinError e = FailureOf([&] {
    Steps::Run([&](Steps& s) {
      s.step = u"Загрузка данных";
      inner();
    });
  });
  EXPECT_EQ(e.Number(), 2);
  EXPECT_EQ(e.Description(), u"Загрузка данных : Открытие файла : Нет такого файла или каталога.");
}

TEST(Steps, EmptyStepAddsNothingAndOwnNumbersPassUnchanged) {
  // An empty step must not leave a stray separator at the head of the text; only the closing stop
  // is added.
  KavrinError foreign = FailureOf([] {
    Steps::Run([](Steps& s) {
      s.step = u"";
      Raise(5, u"сбой");
    });
  });
  EXPECT_EQ(foreign.Description(), u"сбой.");
  // The own number crosses two levels, and neither step text appears in the result.
  KavrinError own = FailureOf([] {
    Steps::Run([](Steps& s) {
      s.step = u"Внешний шаг";
      Steps::Run([](Steps& t) {
        t.step = u"Внутренний шаг";
        Raise(err::kWrongParameterName, u"неверное название параметра");
      });
    });
  });
  EXPECT_EQ(own.Number(), err::kWrongParameterName);
  EXPECT_EQ(own.Description(), u"неверное название параметра.");
}

// Attempt returns the error number and keeps the details in the object instead of raising. A
// failed allocation is given number 7 and a description of its own, with the current step as its
// location.
TEST(Steps, AttemptRecordsWithoutRaisingAndStandardFailuresGetNumbers) {
  Steps s;
  s.step = u"Выделение памяти";
  EXPECT_EQ(s.Attempt([] { throw std::bad_alloc(); }), 7);
  EXPECT_EQ(s.error.Description, u"Недостаточно памяти.");
  EXPECT_EQ(s.error.Location, u"Выделение памяти");
  // A success clears the number left by the earlier failure, so an old error cannot be mistaken
  // for a new one.
  EXPECT_EQ(s.Attempt([] {}), 0);
  EXPECT_EQ(s.error.Number, 0);
  EXPECT_NO_THROW(Steps::Quietly([] { Raise(5, u"x"); }));
}

// Foreign numbers are raised as the general error, but with for1C set the text starts with the
// original number in hex: -1 gives 0xFFFFFFFF although kGeneral is raised. The package name
// follows after three spaces, except for a cancelled operation and a damaged package, which end
// without it.
TEST(TheError, ThrowOutFinalForms) {
  SetPackageNameProvider(&TestPackage);
  struct Case {
    int32_t number;
    std::u16string description, location;
    bool for1C;
    int32_t raised;
    std::u16string expected;
  } cases[] = {
      {err::kWrongCopies, u"Неверное число копий", u"Проверка", false, err::kWrongCopies,
       u"Неверное число копий.   «Тарвелин 1.0.0»."},
      {err::kWrongCopies, u"Неверное число копий", u"Проверка", true, err::kWrongCopies,
       u"0x80040067 Неверное число копий.   «Тарвелин 1.0.0»."},
      {5, u"Отказано в доступе", u"Проверка параметра", false, err::kGeneral,
       u"Проверка параметра : Отказано в доступе.   «Тарвелин 1.0.0»."},
      {5, u"Отказано в доступе", u"Проверка параметра", true, err::kGeneral,
       u"0x5 Проверка параметра : Отказано в доступе.   «Тарвелин 1.0.0»."},
      {5, u"Отказано в доступе", u"", false, err::kGeneral,
       u"Отказано в доступе.   «Тарвелин 1.0.0»."},
      {err::kCancelled, u"Операция отменена пользователем", u"Печать", false, err::kCancelled,
       u"Операция отменена пользователем."},
      {err::kPackageDamaged, u"Повреждён пакет", u"", true, err::kPackageDamaged,
       u"0x80040082 Повреждён пакет."},
      {-1, u"сбой?", u"Шаг", true, err::kGeneral, u"0xFFFFFFFF Шаг : сбой?   «Тарвелин 1.0.0»."},
  };
  for (const auto& c : cases) {
    TheError e;
    e.Associate(c.number, c.description, c.location);
    KavrinError out = FailureOf([&] { e.ThrowOut(c.for1C); });
    EXPECT_EQ(out.Number(), c.raised);
    EXPECT_EQ(ToUtf8(out.Description()), ToUtf8(c.expected));
  }
}

// A name provider that fails as the package check does for a damaged package.
std::u16string BrokenPackage() {
  Raise(err::kPackageDamaged, u"Повреждён пакет «Тарвелин».");
}

// When the name cannot be had, the failure of the provider replaces the error being worded: number
// 5 goes in and the damaged package comes out.
TEST(TheError, ThrowOutRaisesThePackageCheckFailureInstead) {
  SetPackageNameProvider(&BrokenPackage);
  TheError e;
  e.Associate(5, u"сбой", u"Шаг");
  KavrinError out = FailureOf([&] { e.ThrowOut(false); });
  EXPECT_EQ(out.Number(), err::kPackageDamaged);
  // Sets a working provider again, since the failing one would otherwise spoil later calls of
  // ThrowOut.
  SetPackageNameProvider(&TestPackage);
}

TEST(Text, Utf8RoundTripAndHexHead) {
  EXPECT_EQ(FromUtf8(ToUtf8(u"Тарвелин «№»")), u"Тарвелин «№»");
  // The byte FF cannot occur in UTF-8, so it is read as the replacement character.
  EXPECT_EQ(FromUtf8("\xff"), u"\uFFFD");
  // Every length of UTF-8 form; a lone surrogate of either half becomes U+FFFD.
  const std::pair<std::u16string, std::string> forms[] = {
      {u"a", "a"},
      {u"Ж", "\xD0\x96"},
      {u"€", "\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(1, char16_t(0xD83D)) + u"x", "\xEF\xBF\xBDx"},
      {u"x" + std::u16string(1, char16_t(0xDE00)), "x\xEF\xBF\xBD"},
      {u"", ""},
  };
  for (const auto& [text, utf8] : forms) {
    EXPECT_EQ(ToUtf8(text), utf8);
    // Starts with some text already there, to show that AppendUtf8 adds to its target and does not
    // overwrite it.
    std::string appended = "head";
    AppendUtf8(text, appended);
    EXPECT_EQ(appended, "head" + utf8);
    // ASCII runs go eight units at a time: the form after runs of every length around that.
    for (size_t run = 0; run <= 17; ++run) {
      // Lengths 0 to 17 fall below, on and past the block limits at 8 and 16, so the special text
      // begins at every offset within a block. The nine digits at the end make another run longer
      // than one block.
      const std::u16string ascii(run, u'7');
      EXPECT_EQ(ToUtf8(ascii + text + ascii + u"123456789"),
                std::string(run, '7') + utf8 + std::string(run, '7') + "123456789")
          << run;
    }
    // A long text (measured before it is written) gives the same bytes.
    std::u16string longText;
    std::string longUtf8;
    for (int k = 0; k < 5000; ++k) longText += text, longUtf8 += utf8;
    EXPECT_EQ(ToUtf8(longText), longUtf8);
  }
  EXPECT_EQ(HexHead(err::kGeneral), u"0x80040001 ");
  // The hex head has no leading zeros: 70 is written as 0x46.
  EXPECT_EQ(HexHead(70), u"0x46 ");
  // The same 32 bits read as a signed number, hence the minus sign.
  EXPECT_EQ(DecimalText(static_cast<int32_t>(0x8007007E)), u"-2147024770");
}

}  // namespace
}  // namespace kavrinprt
