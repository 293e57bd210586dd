// The PDF417 shapes the engine chooses, pinned: for texts and boxes from one symbol to a
// tight stack, the Macro parts and the two demonstration forms' own boxes, every symbol's
// place, size, row height, module, shoulder and module matrix (a hash), each symbol decoded
// back.
// A change of how the shape is searched must leave every one of them as it is; the codewords
// it counts for a part are checked against encoding alone over texts of every kind.
#define ZX_USE_UTF8
#include <gtest/gtest.h>

#include <ZXing/ReadBarcode.h>
#include <zint.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Barcode.h"
#include "EngineState.h"

using namespace morvapdoc;

namespace {

// The head line of a sheet's barcode text and `lines` values made of `line` and the number.
std::string SheetText(int lines, const std::string& line) {
  std::string text = "PRT1|1151001|5.01000_00|0123456789ABCDEF0123456789ABCDEF|C0FFEE|11510011|1|" +
                     std::to_string(lines);
  for (int i = 0; i < lines; ++i) text += "\n" + line + " " + std::to_string(i);
  return text;
}

// A barcode text of the demonstration forms' sheets, as the samples' data gives them
// (sheet-texts/, read back from rendered sheets), and the forms' barcode boxes.
std::string SheetOfTheForms(const std::string& name) {
  std::ifstream in(std::string(KV_SHEET_TEXTS) + "/" + name + ".txt", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
const Box kFirstForm{10, 8, 66, 30}, kSecondForm{10, 231, 190, 54};

const std::string kCyrillic = "Строка данных номер с Кириллицей и цифрами 1234567890";

// Sums and codes as the forms carry them: mostly digits.
std::string Digits(int lines) {
  std::string text = "PRT1|1159001|5.01000_00|0123456789ABCDEF0123456789ABCDEF|C0FFEE|11590021|2|" +
                     std::to_string(lines);
  for (int i = 0; i < lines; ++i)
    text += "\n" + std::to_string(18210606000 + 7919LL * i) + "|" + std::to_string(1000 + i * 37) +
            ".00";
  return text;
}

// One symbol's place and shape, and a hash of its modules (FNV-1a), as one line.
std::string Described(const PlacedSymbol& s) {
  uint64_t h = 1469598103934665603ULL;
  for (uint8_t m : s.modules) h = (h ^ m) * 1099511628211ULL;
  char line[160];
  std::snprintf(line, sizeof line, "at %d,%d %dx%d rows of %d, module %dx%d, %016llx", s.x, s.y,
                s.columns, s.rows, s.rowHeight, s.moduleX, s.moduleY,
                static_cast<unsigned long long>(h));
  return s.shoulder ? line + std::string(", shoulder ") + std::to_string(s.shoulder) : line;
}

struct Read {
  std::string text, ecLevel;
  int index = -1, count = -1;
};

// The symbol as a scanner would read it: drawn at its own module and row height with a
// white margin, decoded.
Read Decode(const PlacedSymbol& s) {
  const int sx = s.moduleX, sy = s.moduleY * s.rowHeight, quiet = 8 * s.moduleX;
  const int w = s.columns * sx + 2 * quiet, h = s.rows * sy + 2 * quiet;
  std::vector<uint8_t> image(size_t(w) * h, 255);
  for (int r = 0; r < s.rows; ++r)
    for (int c = 0; c < s.columns; ++c)
      if (s.modules[size_t(r) * s.columns + c])
        for (int y = 0; y < sy; ++y)
          std::fill_n(&image[size_t(quiet + r * sy + y) * w + quiet + c * sx], sx, 0);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::PDF417);
  hints.setTryRotate(false);
  const ZXing::Result r = ZXing::ReadBarcode({image.data(), w, h, ZXing::ImageFormat::Lum}, hints);
  if (!r.isValid()) return {};
  return {r.text(), r.ecLevel(), r.sequenceIndex(), r.sequenceSize()};
}

struct Case {
  std::string name, text;
  Box box;
  double dpi;
  int columns;
  std::vector<std::string> symbols;  // Described(), in the engine's order
  std::vector<std::string> levels;   // the error correction level of each, as read back
};

const std::string kFit =
    "Данные штрихкода PDF417 листа 1 (код 11510011) не помещаются в "
    "отведённую для него область";

std::vector<Case> Cases() {
  return {
      {"one symbol in the test form's box",
       SheetText(4, "Общество «Ромашка»"),
       {10, 250, 120, 40},
       200,
       0,
       {"at 85,1975 239x16 rows of 6, module 3x3, 086585b0e8afe622"},
       {"4"}},
      {"one symbol at the coarse module",
       SheetText(14, kCyrillic),
       {10, 200, 190, 65},
       200,
       0,
       {"at 85,1581 494x33 rows of 5, module 3x3, 78be5ec28635e8b7"},
       {"6"}},
      {"a sequence side by side",
       SheetText(40, kCyrillic),
       {10, 200, 190, 65},
       200,
       0,
       {"at 83,1579 239x70 rows of 3, module 2x2, c5fc1a27afdc9788",
        "at 569,1603 239x71 rows of 3, module 2x2, 7e3c5c641200203c, shoulder 20",
        "at 1055,1627 239x71 rows of 3, module 2x2, 8451b1a34413a3ec, shoulder 44"},
       {"5", "5", "5"}},
      {"a sequence stacked",
       SheetText(60, kCyrillic),
       {10, 200, 190, 90},
       200,
       0,
       {"at 83,1579 341x52 rows of 3, module 2x2, 8bc732b20ec6d2a6",
        "at 773,1603 341x53 rows of 3, module 2x2, 58f1c337aeacde3e, shoulder 20",
        "at 83,1923 341x53 rows of 3, module 2x2, e71781fde6eb90dc",
        "at 773,1953 341x53 rows of 3, module 2x2, b2401de6fc779828"},
       {"6", "6", "6", "6"}},
      {"UTF-8 for a character outside windows-1251",
       SheetText(30, kCyrillic + " 中"),
       {10, 200, 190, 90},
       200,
       0,
       {"at 83,1579 324x49 rows of 3, module 2x2, 67161536fa81619d",
        "at 739,1603 324x51 rows of 3, module 2x2, 7b01ebcb2093e456, shoulder 20",
        "at 83,1905 324x51 rows of 3, module 2x2, 4eb70e495f0d73fe",
        "at 739,1941 324x51 rows of 3, module 2x2, 87a21aa04c9cf737"},
       {"6", "6", "6", "6"}},
      {"the tight stack when no spaced one fits",
       SheetText(19, kCyrillic),
       {10, 200, 120, 42},
       200,
       0,
       {"at 83,1579 460x23 rows of 3, module 2x2, 361873a4ca91dd17",
        "at 83,1751 460x24 rows of 3, module 2x2, 4d7830b9893caf77"},
       {"5", "5"}},
      {"the layout's columns",
       SheetText(10, kCyrillic),
       {10, 250, 120, 40},
       200,
       8,

       {"at 83,1973 205x40 rows of 3, module 2x2, 7f42896ef6a5ee53",
        "at 501,1997 205x42 rows of 3, module 2x2, 2cb92bfb99061b94, shoulder 20"},
       {"5", "5"}},
      {"300 dpi",
       SheetText(14, kCyrillic),
       {10, 250, 120, 40},
       300,
       0,
       {"at 125,2959 443x37 rows of 4, module 3x3, b75c637232e44fc3"},
       {"6"}},
      {"mostly digits",
       Digits(60),
       {10, 231, 190, 54},
       200,
       0,
       {"at 85,1825 409x45 rows of 3, module 3x3, 1efa1b2507b876b9"},
       {"6"}},
      {"first form's title sheet",
       SheetOfTheForms("demo-title"),
       kFirstForm,
       200,
       0,
       {"at 83,67 205x36 rows of 3, module 2x2, fdcff2bbabc5449b"},
       {"5"}},
      {"first form's section 1",
       SheetOfTheForms("demo-section1"),
       kFirstForm,
       200,
       0,
       {"at 83,67 222x17 rows of 6, module 2x2, 21843adf529f85ea"},
       {"4"}},
      {"second form's title sheet",
       SheetOfTheForms("declaration-title"),
       kSecondForm,
       200,
       0,
       {"at 85,1825 426x34 rows of 4, module 3x3, 577244fd760558d9"},
       {"6"}},
      {"second form's section 3",
       SheetOfTheForms("declaration-section3"),
       kSecondForm,
       200,
       0,
       {"at 83,1823 239x57 rows of 3, module 2x2, 46cd332c1e90cb26",
        "at 569,1847 239x60 rows of 3, module 2x2, 39858bc483d60cd4, shoulder 20",
        "at 1055,1871 239x60 rows of 3, module 2x2, 8b20d654ea513444, shoulder 44"},
       {"5", "5", "5"}},
      {"second form's list sheet",
       SheetOfTheForms("declaration-list"),
       kSecondForm,
       200,
       0,
       {"at 83,1823 239x53 rows of 3, module 2x2, 7349827e59f2059c",
        "at 569,1847 239x56 rows of 3, module 2x2, 0beee8efc413568c, shoulder 20",
        "at 1055,1871 239x58 rows of 3, module 2x2, f3aa86a49ec0d9a9, shoulder 44"},
       {"6", "6", "6"}},
  };
}

TEST(Pdf417Shapes, ChosenShapesAndModulesStayAsPinned) {
  const std::string id = SequenceId("0123456789ABCDEF0123456789ABCDEF", "C0FFEE", 1);
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const auto placed =
        PlacePdf417(c.text, c.box, c.dpi, c.dpi, c.columns, id, "листа 1 (код 11510011)");
    std::vector<std::string> described, levels;
    std::vector<Read> reads;
    for (const PlacedSymbol& s : placed) {
      described.push_back(Described(s));
      reads.push_back(Decode(s));
      levels.push_back(reads.back().ecLevel);
    }
    EXPECT_EQ(described, c.symbols);
    EXPECT_EQ(levels, c.levels);
    std::string joined;
    for (size_t i = 0; i < reads.size(); ++i) {
      const int expected = placed.size() > 1 ? int(i) : -1;
      EXPECT_EQ(reads[i].index, expected);
      EXPECT_EQ(reads[i].count, placed.size() > 1 ? int(placed.size()) : -1);
      joined += reads[i].text;
    }
    EXPECT_EQ(joined, c.text);
  }
}

// A sequence side by side read from one image of its whole box, as a scanner gives the page
// to the reader: every symbol and shoulder bar drawn in grey levels (30 on 230) with a 4 mm
// white margin, each dot a pixel, then Gaussian noise of sigma 16 (a fixed generator: the
// same pixels on every run). The reader's local threshold turns plain white far from ink
// into specks at this noise; with a white band above the lower symbols or wide gaps between
// them, it lost the whole page or a symbol in about a quarter of such images.
TEST(Pdf417Shapes, SymbolsSideBySideReadFromOneNoisyPage) {
  const std::string id = SequenceId("0123456789ABCDEF0123456789ABCDEF", "C0FFEE", 1);
  for (const auto& [text, box] : {std::pair{SheetText(40, kCyrillic), Box{10, 200, 190, 65}},
                                  std::pair{SheetOfTheForms("declaration-section3"), kSecondForm},
                                  std::pair{SheetOfTheForms("declaration-list"), kSecondForm}}) {
    SCOPED_TRACE(text.substr(0, 40));
    const auto placed = PlacePdf417(text, box, 200, 200, 0, id, "листа 1 (код 11510011)");
    ASSERT_EQ(placed.size(), 3u);
    int x0 = placed[0].x, y0 = placed[0].y, x1 = x0, y1 = y0;
    for (const PlacedSymbol& s : placed) {
      x0 = std::min(x0, s.x), y0 = std::min(y0, s.y - 2 * s.moduleY - s.shoulder);
      x1 = std::max(x1, s.x + s.columns * s.moduleX);
      y1 = std::max(y1, s.y + s.rows * s.rowHeight * s.moduleY);
    }
    const int margin = 32;  // 4 mm at 200 dpi
    const int w = x1 - x0 + 2 * margin, h = y1 - y0 + 2 * margin;
    std::vector<uint8_t> ink(size_t(w) * h, 0);
    const auto dark = [&](int x, int y, int dx, int dy) {
      for (int r = 0; r < dy; ++r)
        std::fill_n(&ink[size_t(y - y0 + margin + r) * w + x - x0 + margin], dx, 1);
    };
    for (const PlacedSymbol& s : placed) {
      for (int r = 0; r < s.rows; ++r)
        for (int c = 0; c < s.columns; ++c)
          if (s.modules[size_t(r) * s.columns + c])
            dark(s.x + c * s.moduleX, s.y + r * s.rowHeight * s.moduleY, s.moduleX,
                 s.rowHeight * s.moduleY);
      for (const DarkBar& b : ShoulderBars(s)) dark(b.x, b.y, b.width, b.height);
    }
    std::mt19937 rng(19);
    const auto uniform = [&] { return (double(rng()) + 0.5) / 4294967296.0; };
    std::vector<uint8_t> image(ink.size());
    for (int trial = 0; trial < 12; ++trial) {
      for (size_t i = 0; i < ink.size(); ++i) {
        const double g = std::sqrt(-2 * std::log(uniform())) * std::cos(2 * M_PI * uniform());
        image[i] = uint8_t(std::clamp(std::lround((ink[i] ? 30 : 230) + 16 * g), 0L, 255L));
      }
      ZXing::DecodeHints hints;
      hints.setFormats(ZXing::BarcodeFormat::PDF417);
      const auto results =
          ZXing::ReadBarcodes({image.data(), w, h, ZXing::ImageFormat::Lum}, hints);
      std::vector<int> indexes;
      for (const auto& r : results)
        if (r.isValid()) indexes.push_back(r.sequenceIndex());
      std::sort(indexes.begin(), indexes.end());
      EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2})) << "image " << trial;
    }
  }
}

// What the shape search counted before it read lengths off symbols: the part encoded at 30
// columns and again at the fewest columns that keep it within 90 rows, level 0, its rows
// read from zint at each.
int CountedByEncoding(const std::string& bytes, int eci, int index, int count,
                      const std::string& id) {
  const auto rows = [&](int columns) {
    zint_symbol* s = ZBarcode_Create();
    s->symbology = BARCODE_PDF417, s->input_mode = DATA_MODE, s->eci = eci;
    s->option_1 = 0, s->option_2 = columns;
    if (count > 1) {
      s->structapp.index = index, s->structapp.count = count;
      std::snprintf(s->structapp.id, sizeof s->structapp.id, "%s", id.c_str());
    }
    const int rc =
        ZBarcode_Encode(s, reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    const int r = rc >= ZINT_ERROR ? -1 : s->rows;
    ZBarcode_Delete(s);
    return r;
  };
  const int widest = rows(30);
  if (widest < 0) return -1;
  int most = widest * 30 - 3;
  const int columns = std::max(1, (most + 3 + 89) / 90);
  if (const int r = columns < 30 ? rows(columns) : -1; r > 0)
    most = std::min(most, r * columns - 3);
  return most;
}

// Parts of every kind of text, of every length up to past zint's limits, single and in
// sequences, counted as encoding alone counts them: the search's arithmetic from one
// encoding (and its skipping of parts too long for any symbol) gives the same number.
TEST(Pdf417Shapes, PartCodewordsAreWhatEncodingCounts) {
  const std::string letters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz.,:;-|\\";  // capitals first
  std::mt19937 rng(15);  // std::mt19937's sequence is fixed by the standard
  int counted = 0, none = 0;
  for (int i = 0; i < 600; ++i) {
    // lengths spread to 2000 bytes, and a third crowded about where a single symbol's
    // codewords at 30 columns end (about 2620 digits, 1790 capitals, 1070 windows-1251
    // letters, 1045 bytes of any value), without line ends
    const int kind = i % 5;
    const bool crowded = i % 3 == 0;
    const int length = !crowded    ? 1 + int(rng() % 2000)
                       : kind == 0 ? 2580 + int(rng() % 80)
                       : kind == 1 ? 1750 + int(rng() % 80)
                       : kind == 2 ? 1030 + int(rng() % 80)
                       : kind == 3 ? 1005 + int(rng() % 80)
                                   : 1300 + int(rng() % 400);
    std::string bytes;
    for (int k = 0; k < length; ++k) {
      const int pick = kind == 4 ? int(rng() % 4) : kind;
      bytes += pick == 0   ? char('0' + rng() % 10)
               : pick == 1 ? letters[rng() % (crowded ? 27 : letters.size())]
               : pick == 2 ? char(0xC0 + rng() % 64)  // windows-1251 letters
                           : char(rng() % 256);
      if (!crowded && kind != 1 && rng() % 30 == 0) bytes += '\n';
    }
    const int count = i % 4 == 0 || (crowded && i % 4 != 3) ? 1 : 2 + int(rng() % 98);
    const int index = count == 1 ? 0 : 1 + int(rng() % count);
    const int eci = i % 2 ? 22 : 26;
    const std::string id = SequenceId("md5", std::to_string(i), 1);
    const int expected = CountedByEncoding(bytes, eci, index, count, id);
    EXPECT_EQ(PartCodewords(bytes, eci, index, count, id), expected)
        << "text " << i << ": " << bytes.size() << " bytes, part " << index << " of " << count;
    ++(expected < 0 ? none : counted);
  }
  // both outcomes well represented
  EXPECT_GT(counted, 200);
  EXPECT_GT(none, 200);
}

// A text no shape of the box holds fails with the fit error naming the sheet, the short
// box's and a huge text's alike.
TEST(Pdf417Shapes, TextsNoShapeHoldsFailWithTheFitError) {
  const std::string id = SequenceId("0123456789ABCDEF0123456789ABCDEF", "C0FFEE", 1);
  for (const auto& [text, box] : {std::pair{SheetText(38, kCyrillic), Box{10, 200, 120, 42}},
                                  std::pair{SheetText(5000, kCyrillic), Box{10, 200, 190, 90}},
                                  std::pair{SheetText(2, kCyrillic), Box{10, 200, 8, 8}}}) {
    SCOPED_TRACE(text.size());
    try {
      PlacePdf417(text, box, 200, 200, 0, id, "листа 1 (код 11510011)");
      ADD_FAILURE() << "placed";
    } catch (const EngineFailure& f) {
      EXPECT_EQ(f.Number(), MORVAPDOC_E_FIT);
      EXPECT_EQ(f.Message(), kFit);
    }
  }
}

}  // namespace
