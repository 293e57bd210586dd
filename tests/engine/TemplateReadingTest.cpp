/*
 * Checks the template reader through its exported calls: TIFF files are written to a temporary
 * folder, opened, and their page tags read back as UTF-16, along with the error state that
 * failures leave. No call takes a handle, so an open sets the template that later reads use until
 * it is freed. Template and error belong to the calling thread, which therefore has to do its own
 * opening, reading and error checks. The fixture clears the error before each test and frees the
 * template after it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "EngineFixture.h"

using namespace enginetest;

namespace {

class TemplateReading : public ::testing::Test {
 protected:
  // An error outlives both a freed template and a later success, so one left by an earlier test
  // would break the checks for zero.
  void SetUp() override { ClearErrorMORVAPDOC(); }
  void TearDown() override { FreeMORVAPDOC(); }
  // The name is fixed, so a second call within one test would write to the same path.
  std::filesystem::path Write(const std::vector<TemplatePage>& pages) {
    const auto path = dir_ / "1151001_5.01000_00.tif";
    WriteTemplate(path, pages);
    return path;
  }
  int32_t Open(const std::filesystem::path& path) {
    return InitMORVAPDOCW(U16(path.string()).c_str());
  }
  // Asks for the size first, then reads into a buffer of just that many UTF-16 units, leaving no
  // room for a terminator. The length goes in as capacity and comes back as the units written.
  std::u16string Tag(int page, int tag) {
    std::u16string text(size_t(GetSizeTagValue(page, tag)), u'\0');
    int32_t length = int32_t(text.size());
    EXPECT_EQ(GetTagW(page, tag, text.data(), &length), 0);
    text.resize(size_t(length));
    return text;
  }
  TempDir dir_;
};

TEST_F(TemplateReading, CountsPagesAndReadsTagsInUtf16Units) {
  // The clef is one character but two UTF-16 units, so the size must be 18 where counting
  // characters would give 17.
  const std::string markup = "<Разметка а=\"𝄞\"/>";  // Cyrillic and a surrogate pair
  const auto path =
      Write({{.code = "11510011", .width = 64, .height = 32, .tags = {{50100, markup}}},
             {.code = "11510012", .width = 64, .height = 32, .tags = {{50400, "<L/>"}}}});
  ASSERT_EQ(Open(path), 0) << TakeError().message;
  EXPECT_EQ(GetNumberPages(), 2);
  EXPECT_EQ(GetSizeTagValue(1, 50100), int32_t(U16(markup).size()));
  EXPECT_EQ(U8(Tag(1, 50100)), markup);
  EXPECT_EQ(GetSizeTagValue(2, 50100), 0);  // absent on this page
  EXPECT_EQ(GetSizeTagValue(1, 50300), 0);
  EXPECT_EQ(U8(Tag(2, 50400)), "<L/>");
  EXPECT_EQ(U8(Tag(2, 285)), "11510012");  // a standard ASCII tag: PageName
  // An absent tag on an existing page gives size 0 without raising an error; a page that does not
  // exist gives 0 and does raise one.
  EXPECT_EQ(TakeError().number, 0);
}

TEST_F(TemplateReading, GetTagNeverWritesPastTheGivenLength) {
  const auto path = Write({{.code = "1", .width = 8, .height = 8, .tags = {{50100, "абвгд"}}}});
  ASSERT_EQ(Open(path), 0);
  struct Case {
    int32_t capacity;
    std::u16string expected;
    bool terminated;
  };
  // The value has five letters. Capacity 3 cuts it, 5 holds it with no terminator, and only 7
  // leaves room for the zero at index 5.
  for (const Case& c : {Case{0, u"", false}, Case{3, u"абв", false}, Case{5, u"абвгд", false},
                        Case{7, u"абвгд", true}}) {
    std::u16string buffer(10, u'#');
    int32_t length = c.capacity;
    ASSERT_EQ(GetTagW(1, 50100, buffer.data(), &length), 0);
    EXPECT_EQ(length, int32_t(c.expected.size()));
    EXPECT_EQ(buffer.substr(0, c.expected.size()), c.expected);
    EXPECT_EQ(buffer[c.expected.size()], c.terminated ? u'\0' : u'#') << c.capacity;
    // Everything from the capacity onwards must keep its filler, even where the text was cut.
    for (size_t i = size_t(c.capacity); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], u'#');
  }
  int32_t negative = -1;
  EXPECT_NE(GetTagW(1, 50100, nullptr, &negative), 0);
  EXPECT_EQ(TakeError().number, int32_t(0xA0440002u));
}

TEST_F(TemplateReading, LongTextIsSplitAtTheLimitAndJoinsBack) {
  std::string text;
  // Ten characters per round, each a single UTF-16 unit, so the limit and the tag sizes below
  // count alike: 100,000 rounds fill the first piece and 50,000 the second.
  for (int i = 0; i < 150'000; ++i) text += "Пример-12 ";  // 1,500,000 characters
  const auto pieces = SplitText(text, 1'000'000);
  ASSERT_EQ(pieces.size(), 2u);
  const auto path = Write({{.code = "1", .width = 8, .height = 8, .tags = {{50100, pieces[0]}}},
                           {.code = "2", .width = 8, .height = 8, .tags = {{50100, pieces[1]}}}});
  ASSERT_EQ(Open(path), 0);
  EXPECT_EQ(GetSizeTagValue(1, 50100), 1'000'000);
  EXPECT_EQ(GetSizeTagValue(2, 50100), 500'000);
  EXPECT_EQ(U8(Tag(1, 50100) + Tag(2, 50100)), text);
}

TEST_F(TemplateReading, FailuresSetTheThreadErrorState) {
  struct Case {
    std::string name;
    std::function<int32_t()> call;
    int32_t number;
    std::string fragment;
  };
  const auto notTiff = dir_ / "not.tif";
  std::FILE* f = std::fopen(notTiff.c_str(), "w");
  std::fputs("not an image", f);
  std::fclose(f);
  const auto good = Write({{.code = "1", .width = 8, .height = 8}});
  const std::vector<Case> cases = {
      {"missing file", [&] { return Open(dir_ / "none.tif"); }, int32_t(0x80070002u), "(0X2)"},
      {"a folder", [&] { return Open(dir_.Path()); }, int32_t(0xA0440001u),
       "не является обычным файлом"},
      {"a FIFO (refused at once, never waited on)",
       [&] {
         // Nothing ever writes to this pipe, so a reader that opened it in the ordinary blocking
         // way would hang the test.
         mkfifo((dir_ / "fifo.tif").c_str(), 0600);
         return Open(dir_ / "fifo.tif");
       },
       int32_t(0xA0440001u), "не является обычным файлом"},
      {"not a TIFF", [&] { return Open(notTiff); }, int32_t(0xA0440001u),
       "не является файлом TIFF"},
      {"nothing open", [] { return GetTagW(1, 50100, nullptr, nullptr); }, int32_t(0xA0440001u),
       "не загружен"},
      {"page beyond",
       [&] {
         Open(good);
         // This call signals failure by returning 0, so the result is turned round to fit the
         // table's rule that nonzero means failure.
         return GetSizeTagValue(2, 50100) == 0 ? -1 : 0;
       },
       int32_t(0xA0440002u), "Нет страницы 2"},
      {"page zero",
       [&] {
         Open(good);
         return GetSizeTagValue(0, 50100) == 0 ? -1 : 0;
       },
       int32_t(0xA0440002u), "Нет страницы 0"},
  };
  for (const auto& c : cases) {
    // Without this the "nothing open" case could find a template left by an earlier one.
    FreeMORVAPDOC();
    EXPECT_NE(c.call(), 0) << c.name;
    int32_t length = 0;
    // Reports the number and the message length in UTF-16 units but leaves the error in place;
    // TakeError then returns the same message and clears it.
    EXPECT_EQ(IsErrorMORVAPDOC(&length), c.number) << c.name;
    const EngineError e = TakeError();
    EXPECT_EQ(int32_t(U16(e.message).size()), length) << c.name;
    EXPECT_NE(e.message.find(c.fragment), std::string::npos) << c.name << ": " << e.message;
    EXPECT_EQ(IsErrorMORVAPDOC(&length), 0);
    EXPECT_EQ(length, 0);
  }
}

TEST_F(TemplateReading, ErrorStateStaysUntilCleared) {
  EXPECT_NE(Open(dir_ / "none.tif"), 0);
  const auto good = Write({{.code = "1", .width = 8, .height = 8}});
  EXPECT_EQ(Open(good), 0);  // a later success leaves the error for the caller to read
  EXPECT_EQ(IsErrorMORVAPDOC(nullptr), int32_t(0x80070002u));
  // Four units are allocated but only two offered, so the message is cut and the last two must
  // stay untouched.
  std::u16string small(4, u'#');
  int32_t length = 2;
  EXPECT_EQ(GetLastErrorMORVAPDOCW(small.data(), &length), 0);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(small.substr(2), u"##");
  ClearErrorMORVAPDOC();
  EXPECT_EQ(IsErrorMORVAPDOC(nullptr), 0);
}

TEST_F(TemplateReading, VersionIsTheProjectVersion) {
  std::u16string buffer(100, u' ');
  int32_t length = 100;
  EXPECT_EQ(MORVAPDOCVersion(buffer.data(), &length), 0);
  EXPECT_EQ(buffer.substr(0, size_t(length)), u"1.0.0");
}

TEST_F(TemplateReading, EachThreadHasItsOwnTemplateAndError) {
  std::vector<std::filesystem::path> paths;
  for (int i = 0; i < 8; ++i) {
    paths.push_back(dir_ / ("t" + std::to_string(i) + ".tif"));
    // File i has i + 1 pages and names i in its text, so a thread that saw another's template
    // would show a wrong count or text: thread 3 expects 4 pages and "page of 3".
    WriteTemplate(
        paths.back(),
        std::vector<TemplatePage>(size_t(i + 1),
                                  TemplatePage{.code = "1",
                                               .width = 8,
                                               .height = 8,
                                               .tags = {{50100, "page of " + std::to_string(i)}}}));
  }
  // Sized before the threads start; each thread writes only its own element, so no lock is needed.
  std::vector<int> seen(8);
  std::vector<std::string> texts(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 20; ++round) {
        Open(paths[size_t(i)]);
        seen[size_t(i)] = GetNumberPages();
        texts[size_t(i)] = U8(Tag(1, 50100));
        if (i % 2) GetSizeTagValue(99, 50100);  // odd threads fail
        FreeMORVAPDOC();
      }
      // Checked inside the worker because the error is kept per thread. It was raised before the
      // last free and must still be there.
      if (i % 2 == 0)
        EXPECT_EQ(IsErrorMORVAPDOC(nullptr), 0);
      else
        EXPECT_EQ(TakeError().number, int32_t(0xA0440002u));
    });
  // The results may be read only after every thread has ended.
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(seen[size_t(i)], i + 1);
    EXPECT_EQ(texts[size_t(i)], "page of " + std::to_string(i));
  }
}

}  // namespace
