// Shrink-to-fit and wrapping of texts far longer than their boxes: the work grows with the
// text's length (one shaping, then arithmetic per size tried), and nothing leaves the box.
#include <gtest/gtest.h>

#include <thread>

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

// A text turned at an odd angle overhangs its box: the glyphs the box cuts are filled from
// their outlines under its clip, on a coverage image composed onto the sheet and cleared for
// the next sheet, which must show nothing of it. Bilevel and gray pages; each document is
// drawn by a thread of its own, as the coverage image is kept per thread.
TEST(TextFitting, GlyphsCutByTheirBoxAreCutAndLeaveNothingOnTheNextSheet) {
  TempDir dir;
  for (const bool bilevel : {true, false}) {
    SCOPED_TRACE(bilevel ? "bilevel" : "gray");
    const auto templ = WriteFormTemplate(dir.Path(), bilevel ? 200 : 300, bilevel);
    const auto sheet = [](const std::string& text, int degrees) {
      SheetSpec s{.code = "11510011", .guid = "A1B2C3D4500E4F5A6B7C8D9E0F1A2B3C"};
      s.fields.push_back({text, 40, 40, 60, 12, "rotate=\"" + std::to_string(degrees) + "\""});
      s.fields.back().inBarcode = false;
      return s;
    };
    const auto render = [&](const std::vector<SheetSpec>& sheets, const std::string& name) {
      std::thread([&] {
        EXPECT_EQ(Render(templ, MakeDocument(sheets), dir / name), 0) << TakeError().message;
      }).join();
      return ReadTiffPages(dir / name);
    };
    const auto cut =
        render({sheet("Поворот 1234567890", 30), sheet("Обратно 0987", -25)}, "cut.tif");
    const auto reference = render({sheet("", 30), sheet("Обратно 0987", -25)}, "ref.tif");
    ASSERT_EQ(cut.size(), 2u);
    ASSERT_EQ(reference.size(), 2u);
    const Raster &turned = cut[0], &blank = reference[0];
    EXPECT_GT(turned.Ink(40, 40, 60, 12), blank.Ink(40, 40, 60, 12) + 50);
    const int x0 = int(40 / 25.4 * turned.xdpi) - 1, y0 = int(40 / 25.4 * turned.ydpi) - 1;
    const int x1 = int(100 / 25.4 * turned.xdpi) + 2, y1 = int(52 / 25.4 * turned.ydpi) + 2;
    int outside = 0;
    for (int y = 0; y < blank.height; ++y)
      for (int x = 0; x < blank.width; ++x) {
        const size_t i = size_t(y) * blank.width + x;
        outside += (x < x0 || x >= x1 || y < y0 || y >= y1) && turned.gray[i] != blank.gray[i];
      }
    EXPECT_EQ(outside, 0);
    EXPECT_TRUE(cut[1].gray == reference[1].gray) << "the second sheet keeps ink of the first";
  }
}

// A glyph too large for a bitmap is filled from its outline on the coverage image, bilevel
// and gray: a letter of 200 points inks its box as one of 20 points does, a hundred times over.
TEST(TextFitting, GlyphsTooLargeForABitmapAreFilledFromTheirOutlines) {
  TempDir dir;
  for (const bool bilevel : {true, false}) {
    SCOPED_TRACE(bilevel ? "bilevel" : "gray");
    const auto render = [&](double size, double box) {
      const auto templ = WriteFormTemplate(
          dir.Path(), 200, bilevel,
          "<L><SHEET code=\"11510011\"><FONTS size=\"" + std::to_string(size) +
              "\"/></SHEET></L>");
      SheetSpec s{.code = "11510011", .guid = "A1B2C3D4500E4F5A6B7C8D9E0F1A2B3C"};
      s.fields.push_back({"Ж", 20, 60, box, box});
      s.fields.back().inBarcode = false;
      EXPECT_EQ(Render(templ, MakeDocument({s}), dir / "big.tif"), 0) << TakeError().message;
      const auto pages = ReadTiffPages(dir / "big.tif");
      return pages.empty() ? 0.0 : pages[0].Ink(20, 60, box, box);
    };
    const double large = render(200, 100), small = render(20, 10);  // about 390 and 39 dots high
    ASSERT_GT(small, 50);
    // Ink grows with the square of the size: a hundred times, within a fifth for the edges.
    EXPECT_GT(large, 80 * small);
    EXPECT_LT(large, 120 * small);
  }
}

}  // namespace
