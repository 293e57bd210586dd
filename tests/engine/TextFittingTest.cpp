// Shrink-to-fit and wrapping of texts far longer than their boxes: the work grows with the
// text's length (one shaping, then arithmetic per size tried), and nothing leaves the box.
#include <gtest/gtest.h>

#include "RenderSupport.h"

using namespace enginetest;

namespace {

TEST(TextFitting, LongTextsFitTheirBoxesAndStayInside) {
  TempDir dir;
  const auto templ = WriteFormTemplate(dir.Path());
  struct Case {
    std::string name, text;
    double width, height;
  };
  std::string letters, words;
  for (int i = 0; i < 200000; ++i) letters += "Ж";
  for (int i = 0; i < 20000; ++i) words += "слово" + std::to_string(i) + " ";
  const std::vector<Case> cases = {
      {"200000 letters in one word", letters, 120, 60},
      {"20000 words", words, 120, 60},
      {"200000 letters in a narrow box", letters, 8, 100},
  };
  const auto page = [&](const std::string& text, double width, double height) {
    SheetSpec sheet{.code = "11510011", .guid = "A1B2C3D4500E4F5A6B7C8D9E0F1A2B3C"};
    sheet.fields.push_back({text, 40, 40, width, height});
    sheet.fields.back().inBarcode = false;
    EXPECT_EQ(Render(templ, MakeDocument({sheet}), dir / "long.tif"), 0) << TakeError().message;
    auto pages = ReadTiffPages(dir / "long.tif");
    EXPECT_EQ(pages.size(), 1u);
    return pages.empty() ? Raster{} : pages[0];
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Raster filled = page(c.text, c.width, c.height), empty = page("", c.width, c.height);
    ASSERT_EQ(filled.gray.size(), empty.gray.size());
    EXPECT_GT(filled.Ink(40, 40, c.width, c.height), empty.Ink(40, 40, c.width, c.height));
    // Outside the box (and a dot of rounding around it) the sheet is the empty one.
    const int x0 = int(40 / 25.4 * filled.xdpi) - 1, y0 = int(40 / 25.4 * filled.ydpi) - 1;
    const int x1 = int((40 + c.width) / 25.4 * filled.xdpi) + 2;
    const int y1 = int((40 + c.height) / 25.4 * filled.ydpi) + 2;
    int outside = 0;
    for (int y = 0; y < filled.height; ++y)
      for (int x = 0; x < filled.width; ++x)
        if ((x < x0 || x >= x1 || y < y0 || y >= y1) &&
            filled.gray[size_t(y) * filled.width + x] != empty.gray[size_t(y) * empty.width + x])
          ++outside;
    EXPECT_EQ(outside, 0);
  }
}

}  // namespace
