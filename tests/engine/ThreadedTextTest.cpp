// Texts that shrink to fit their boxes, at many sizes at once, drawn by several threads: cairo
// keeps scaled fonts process-wide, and no thread may lose a font another thread is drawing with.
#include <gtest/gtest.h>

#include <thread>

#include "RenderSupport.h"

using namespace enginetest;

namespace {

// Ten sheets of 120 values each; the texts differ in length so that every box shrinks its
// text to a size of its own, and the sizes differ between sheets.
std::vector<SheetSpec> ShrinkingSheets() {
  std::vector<SheetSpec> sheets;
  for (int s = 0; s < 10; ++s) {
    SheetSpec sheet{.code = s % 2 ? "11510012" : "11510011",
                    .guid = "A1B2C3D4500E4F5A6B7C8D9E0F1A2B" + std::to_string(10 + s)};
    for (int i = 0; i < 120; ++i) {
      const int row = i / 4, column = i % 4;
      std::string text = "Значение " + std::to_string(s * 120 + i);
      for (int k = 0; k < (i * 7 + s * 3) % 23; ++k) text += " слово";
      Field f{text, 10.0 + column * 48, 10.0 + row * 7.5, 44.0 - (i % 5), 5.0 + (i % 3)};
      f.inBarcode = i < 4;
      if (i % 11 == 0) f.extra = "rotate=\"" + std::to_string(90 * (i % 4)) + "\"";
      sheet.fields.push_back(f);
    }
    sheets.push_back(sheet);
  }
  return sheets;
}

TEST(ThreadedText, EightThreadsDrawShrinkingTextsAndMatchOneThread) {
  TempDir dir;
  const auto templ = WriteFormTemplate(dir.Path());
  const std::string xml = MakeDocument(ShrinkingSheets());
  ASSERT_EQ(Render(templ, xml, dir / "ref.tif"), 0) << TakeError().message;
  const auto reference = ReadTiffPages(dir / "ref.tif");
  ASSERT_EQ(reference.size(), 10u);

  constexpr int kThreads = 8, kRounds = 8;
  std::vector<int32_t> results(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds && results[size_t(t)] == 0; ++round) {
        // Every other round goes to PDF, which draws the same texts as glyphs, not outlines.
        const auto name = "t" + std::to_string(t) + (round % 2 ? ".pdf" : ".tif");
        results[size_t(t)] = Render(templ, xml, dir / name);
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(results[size_t(t)], 0) << "thread " << t;
    const auto pages = ReadTiffPages(dir / ("t" + std::to_string(t) + ".tif"));
    ASSERT_EQ(pages.size(), reference.size());
    for (size_t p = 0; p < pages.size(); ++p)
      EXPECT_EQ(pages[p].gray, reference[p].gray) << "thread " << t << " page " << p + 1;
  }
}

}  // namespace
