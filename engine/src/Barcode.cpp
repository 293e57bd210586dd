#include "Barcode.h"

#include <zint.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>

#include "EngineState.h"
#include "Unicode.h"

namespace morvapdoc {
namespace {

constexpr int kQuiet = 2;         // PDF417 quiet zone, modules, each side
constexpr int kQrQuiet = 4;       // QR quiet zone, modules, each side
constexpr int kRowModules = 3;    // PDF417 row height in modules, at least
constexpr int kMaxRowModules = 6;  // and at most: taller rows add little
constexpr double kMaxModuleMm = 0.4;
constexpr int kMaxSequence = 99;  // symbols of one Macro PDF417 sequence at most
constexpr int kEciWindows1251 = 22;
constexpr int kEciUtf8 = 26;

struct SymbolDeleter {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};
using Symbol = std::unique_ptr<zint_symbol, SymbolDeleter>;

void Escape(std::string& out, const std::string& value, bool header) {
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '|':
        out += header ? "\\|" : "|";
        break;
      default:
        out += c;
    }
  }
}

// The Unicode code points of windows-1251's bytes 0x80..0xBF; 0 marks the unused 0x98.
// Bytes 0xC0..0xFF are the letters U+0410..U+044F in order.
constexpr char16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

Symbol Encode(int symbology, std::string_view bytes, int eci, int option1, int option2, int index,
              int count, const std::string& id) {
  Symbol s(ZBarcode_Create());
  if (!s) throw std::bad_alloc();
  s->symbology = symbology;
  s->input_mode = DATA_MODE;
  s->eci = eci;
  s->option_1 = option1;
  s->option_2 = option2;
  if (count > 1) {
    s->structapp.index = index;
    s->structapp.count = count;
    std::snprintf(s->structapp.id, sizeof s->structapp.id, "%s", id.c_str());
  }
  const int rc = ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                 static_cast<int>(bytes.size()));
  if (rc >= ZINT_ERROR) return nullptr;
  return s;
}

PlacedSymbol Modules(const zint_symbol& s, int rowHeight) {
  PlacedSymbol p;
  p.rows = s.rows;
  p.columns = s.width;
  p.rowHeight = rowHeight;
  // zint keeps a row as bits, the first module in the lowest bit: eight modules a byte
  static constexpr auto kModules = [] {
    std::array<std::array<uint8_t, 8>, 256> table{};
    for (int b = 0; b < 256; ++b)
      for (int i = 0; i < 8; ++i) table[b][i] = (b >> i) & 1;
    return table;
  }();
  p.modules.resize(static_cast<size_t>(p.rows) * p.columns);
  for (int r = 0; r < p.rows; ++r) {
    uint8_t* out = &p.modules[static_cast<size_t>(r) * p.columns];
    for (int c = 0; c < p.columns; c += 8)
      std::copy_n(kModules[s.encoded_data[r][c >> 3]].begin(), std::min(8, p.columns - c), out + c);
  }
  return p;
}

// Cuts bytes into `parts` runs of nearly equal length, never inside a UTF-8 sequence.
std::vector<std::string_view> Cut(std::string_view bytes, int parts, bool utf8) {
  std::vector<std::string_view> out;
  size_t at = 0;
  for (int i = 0; i < parts; ++i) {
    size_t end = i + 1 == parts ? bytes.size() : bytes.size() * (i + 1) / parts;
    if (utf8)
      while (end < bytes.size() && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) ++end;
    end = std::max(end, at);
    out.push_back(bytes.substr(at, end - at));
    at = end;
  }
  return out;
}

struct Grid {
  int x0, y0, widthDots, heightDots;  // the box in dots
};

Grid BoxDots(const Box& box, double xdpi, double ydpi) {
  const int x0 = static_cast<int>(std::ceil(box.left / 25.4 * xdpi));
  const int y0 = static_cast<int>(std::ceil(box.top / 25.4 * ydpi));
  const int x1 = static_cast<int>(std::floor((box.left + box.width) / 25.4 * xdpi));
  const int y1 = static_cast<int>(std::floor((box.top + box.height) / 25.4 * ydpi));
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

}  // namespace

std::string BarcodeText(const Document& doc, const Sheet& sheet) {
  std::vector<const Element*> values;
  for (const auto& e : sheet.elements)
    if (e.inBarcode) values.push_back(&e);
  std::string out = "PRT1";
  for (const std::string* field :
       {&doc.knd, &doc.version, &doc.md5, &sheet.guid, &sheet.code, &sheet.pageNumber}) {
    out += '|';
    Escape(out, *field, true);
  }
  out += '|' + std::to_string(values.size());
  for (const Element* e : values) {
    out += '\n';
    Escape(out, e->text, false);
  }
  return out;
}

bool ToWindows1251(const std::string& utf8, std::string& out) {
  out.clear();
  for (char32_t c : CodePoints(utf8)) {
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    if (c >= 0x410 && c <= 0x44F) {
      out += static_cast<char>(0xC0 + (c - 0x410));
      continue;
    }
    const auto* found = std::find(std::begin(kCp1251High), std::end(kCp1251High), c);
    if (c > 0xFFFF || c == 0 || found == std::end(kCp1251High)) return false;
    out += static_cast<char>(0x80 + (found - std::begin(kCp1251High)));
  }
  return true;
}

int ModuleDots(double dpi) {
  return std::max(1, static_cast<int>(std::lround(dpi / 100)));
}

std::string SequenceId(const std::string& md5, const std::string& guid, int sheet) {
  uint64_t h = 1469598103934665603ULL;  // FNV-1a over the identifiers
  for (char c : md5 + "|" + guid + "|" + std::to_string(sheet))
    h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ULL;
  char id[16];
  std::snprintf(id, sizeof id, "%03u%03u", static_cast<unsigned>(h % 900),
                static_cast<unsigned>((h / 900) % 900));
  return id;
}

namespace {

// How zint lays out a PDF417 symbol's codewords, learnt once from the library itself: row r
// holds codewords r * columns onwards, 17 modules each after the start pattern and the left
// row indicator, in the order length descriptor, data, pads (codeword 900), the Macro control
// block, error correction. Data never ends in 900 (no compaction ends with a latch) and the
// control block holds no 900, so the pads are the run of 900 before the control block, and a
// symbol's length (all codewords but the pads) can be read off its modules. `known` is false
// when the library lays its symbols out otherwise: then every length is found by encoding.
struct CodewordLayout {
  bool known = false;
  uint32_t pad[3] = {};  // the pad codeword's modules in each of the three row clusters
  int macroLast = 0, macroOther = 0;  // control block of the last part and of the others
};

constexpr int kSequenceIdDigits = 6;  // SequenceId's length, which the control blocks assume

uint32_t CodewordModules(const zint_symbol& s, int index, int columns) {
  const int row = index / columns, x = 34 + 17 * (index % columns);
  uint32_t v = 0;
  for (int c = x; c < x + 17; ++c) v = v << 1 | ((s.encoded_data[row][c >> 3] >> (c & 7)) & 1);
  return v;
}

bool IsPad(const zint_symbol& s, int index, int columns, const CodewordLayout& layout) {
  return CodewordModules(s, index, columns) == layout.pad[(index / columns) % 3];
}

// Probes of one letter at 30 columns, level 0: 90 codewords, the letter's one data codeword
// at 1, pads from 2 up to the control block, two error correction codewords at 88 and 89.
CodewordLayout LearnLayout() {
  CodewordLayout layout;
  const int last = 88;  // the first error correction codeword
  Symbol plain = Encode(BARCODE_PDF417, "A", 0, 0, 30, 0, 0, {});
  if (!plain || plain->rows != 3 || plain->width != 17 * 30 + 69) return layout;
  for (int cluster = 0; cluster < 3; ++cluster)
    layout.pad[cluster] = CodewordModules(*plain, std::max(2, 30 * cluster), 30);
  if (IsPad(*plain, 1, 30, layout)) return layout;
  for (int i = 2; i < last; ++i)
    if (!IsPad(*plain, i, 30, layout)) return layout;
  const std::string id(kSequenceIdDigits, '0');
  int macro[2] = {};
  for (int index : {1, 2}) {
    Symbol part = Encode(BARCODE_PDF417, "A", 0, 0, 30, index, 2, id);
    if (!part || part->rows != 3 || CodewordModules(*part, 1, 30) != CodewordModules(*plain, 1, 30))
      return layout;
    int end = 2;
    while (end < last && IsPad(*part, end, 30, layout)) ++end;
    for (int i = end; i < last; ++i)
      if (IsPad(*part, i, 30, layout)) return layout;
    if (end == 2 || end == last) return layout;
    macro[index - 1] = last - end;
  }
  layout.macroOther = macro[0], layout.macroLast = macro[1];
  layout.known = true;
  return layout;
}

const CodewordLayout& Layout() {
  static const CodewordLayout layout = LearnLayout();
  return layout;
}

// Codewords of the control block of part `index` of `count` (none for a single symbol).
int ControlBlock(const CodewordLayout& layout, int index, int count) {
  return count < 2 ? 0 : index == count ? layout.macroLast : layout.macroOther;
}

// The codewords of a symbol at level 0 but its pads (length descriptor, data, control block,
// the two error correction codewords), read off its modules; -1 when the layout is unknown.
int SymbolLength(const zint_symbol& s, int index, int count, const std::string& id) {
  const CodewordLayout& layout = Layout();
  if (!layout.known || (count > 1 && id.size() != kSequenceIdDigits)) return -1;
  const int columns = (s.width - 69) / 17, slots = s.rows * columns;
  const int macro = ControlBlock(layout, index, count);
  int pads = 0;
  for (int i = slots - 3 - macro; i > 0 && IsPad(s, i, columns, layout); --i) ++pads;
  const int length = slots - pads;
  // zint's own rows for that length, or the symbol is not what the layout says
  return s.rows == std::max(3, (length + columns - 1) / columns) ? length : -1;
}

// The fewest data codewords any PDF417 encoding of the bytes takes, whatever the mix of
// compactions: a digit a third (numeric: 44 digits in 15), a character of text compaction a
// half (two in each), any other byte 107/132 (byte: 6 in 5; no base-900 packing of bytes
// beats log 256 / log 900 = 0.815 a byte). A text above 928 no symbol holds is thus known
// without encoding it; counting stops there, so a huge text costs no more than a symbol's.
int FewestDataCodewords(std::string_view bytes) {
  uint64_t n = 0;  // in 132nds of a codeword
  for (const char c : bytes) {
    if (n > 929 * 132) break;
    const auto b = static_cast<unsigned char>(c);
    if (b >= '0' && b <= '9')
      n += 44;
    else if ((b >= 32 && b < 127) || b == '\t' || b == '\n' || b == '\r')
      n += 66;
    else
      n += 107;
  }
  return static_cast<int>(n / 132);
}

// The ISO/IEC 15438 Annex E recommended minimum level for that many data codewords.
int MinimumLevel(int dataCodewords) {
  return dataCodewords <= 40    ? 2
         : dataCodewords <= 160 ? 3
         : dataCodewords <= 320 ? 4
         : dataCodewords <= 863 ? 5
                                : 6;
}

// One way of drawing the text: `count` symbols in rows of `across`, each `columns` wide with
// rows `rowHeight` modules high, stacked with `gap` modules between them and each column of
// symbols set `step` modules lower than the one on its left.
struct Shape {
  int count = 0, across = 1, level = 0, columns = 0, rowHeight = 0, gap = 0, step = 0;
  int moduleX = 0, moduleY = 0;
  double skew = 0;  // row height over symbol width: how much skew the shape takes
};

// The best arrangement of `codewords` (per part) at `level` in a box of `boxCols` x `boxRows`
// modules: the largest row height over symbol width, then the tallest rows. A reader that
// scans the page from the top finds symbols side by side only when the left one starts
// higher, and symbols one above the other only when a clear band parts them, whatever the
// skew: hence the step and the gap, both sized for 1.5 degrees across a symbol, at least
// `minGap` modules (3 mm); the band a step leaves above a symbol is its shoulder (see
// ShoulderBars). A `tight` arrangement has neither, only the quiet zones, and any
// number of symbols side by side: the last resort for a box too small for the spaced one, so
// that a text the box holds is still printed.
bool BestShape(const std::vector<int>& codewords, int level, int boxCols, int boxRows,
               int fixedColumns, int minGap, bool tight, Shape& shape) {
  const int count = static_cast<int>(codewords.size());
  const int total = *std::max_element(codewords.begin(), codewords.end()) + 1 + (2 << level);
  if (total > 929) return false;
  bool found = false;
  for (int across = 1; across <= (tight ? count : std::min(count, 4)); ++across) {
    const int down = (count + across - 1) / across;
    const int cellCols = boxCols / across;
    for (int c = std::max(1, fixedColumns); c <= (fixedColumns > 0 ? fixedColumns : 30); ++c) {
      const int width = 17 * c + 69;
      if (width + 2 * kQuiet > cellCols) break;
      const int rows = std::max(3, (total + c - 1) / c);
      if (rows > 90) continue;
      const int drift = static_cast<int>(std::ceil(width * 0.0262));
      const int gap = down > 1 && !tight ? std::max(minGap, drift) : 0;
      const int step = across > 1 && !tight ? std::max(minGap, drift) : 0;
      const int cellRows = (boxRows - (across - 1) * step - (down - 1) * gap) / down - 2 * kQuiet;
      if (cellRows < 3 * kRowModules) continue;
      const int rowHeight = std::min(kMaxRowModules, cellRows / rows);
      if (rowHeight < kRowModules) continue;
      const double skew = static_cast<double>(rowHeight) / width;
      if (!found || skew > shape.skew + 1e-9 ||
          (skew > shape.skew - 1e-9 && rowHeight > shape.rowHeight)) {
        shape.across = across, shape.columns = c, shape.rowHeight = rowHeight, shape.skew = skew;
        shape.gap = gap, shape.step = step;
        found = true;
      }
    }
  }
  return found;
}

}  // namespace

// The part is encoded once, at 30 columns: its length gives the rows at any other
// column count, since zint's compaction does not depend on the columns (where the rows or
// the codewords would pass zint's limits, and zint would widen the symbol, it is encoded).
int PartCodewords(std::string_view part, int eci, int index, int count, const std::string& id) {
  const int least =
      FewestDataCodewords(part) + (eci ? 2 : 0) + ControlBlock(Layout(), index, count);
  if (least + 3 > 928) return -1;  // with the length descriptor and two level-0 codewords
  Symbol widest = Encode(BARCODE_PDF417, part, eci, 0, 30, index, count, id);
  if (!widest) return -1;
  int most = widest->rows * 30 - 3;  // less the length descriptor and two level-0 codewords
  // the fewest columns that keep within 90 rows pad the least
  const int cols = std::max(1, (most + 3 + 89) / 90);
  if (cols < 30) {
    const int length = SymbolLength(*widest, index, count, id);
    const int rows = std::max(3, (length + cols - 1) / cols);
    if (length > 0 && rows <= 90 && rows * cols <= 928)
      most = std::min(most, rows * cols - 3);
    else if (Symbol s = Encode(BARCODE_PDF417, part, eci, 0, cols, index, count, id))
      most = std::min(most, s->rows * cols - 3);
  }
  return most;
}

std::vector<PlacedSymbol> PlacePdf417(const std::string& text, const Box& box, double xdpi,
                                      double ydpi, int columns, const std::string& sequenceId,
                                      const std::string& where) {
  std::string bytes;
  const bool cp1251 = ToWindows1251(text, bytes);
  if (!cp1251) bytes = text;
  const int eci = cp1251 ? kEciWindows1251 : kEciUtf8;
  const Grid g = BoxDots(box, xdpi, ydpi);

  // The fewest symbols, at the largest module that holds them (up to 0.4 mm: a coarse module
  // takes blur, dot gain and coarse scanning best), one level above the recommended minimum
  // when the box holds that too (specks and scratches cost codewords; measured, the level
  // is worth more than a taller row). A text that needs a sequence anyway may take one part
  // more when that gives a larger module, a shape that takes more skew, or more error
  // correction. Only when no spaced arrangement fits is the tight one taken.
  const int baseX = ModuleDots(xdpi);
  const int largest = std::max(baseX, static_cast<int>(kMaxModuleMm / 25.4 * xdpi));
  // Data codewords of each part, per number of parts (empty: a part no symbol holds), counted
  // once for both passes: each count costs an encoding of the whole text.
  std::vector<std::optional<std::vector<int>>> counted(kMaxSequence + 1);
  int fewest = 0;  // the fewest parts that symbols hold
  const auto codewordsOf = [&](int count) -> const std::vector<int>& {
    std::optional<std::vector<int>>& codewords = counted[count];
    if (codewords) return *codewords;
    codewords.emplace();
    const auto parts =
        count == 1 ? std::vector<std::string_view>{bytes} : Cut(bytes, count, !cp1251);
    for (int i = 0; i < count; ++i) {
      const int n = PartCodewords(parts[i], eci, i + 1, count, sequenceId);
      if (n < 0) return codewords->clear(), *codewords;
      codewords->push_back(n);
    }
    if (fewest == 0) fewest = count;
    return *codewords;
  };
  // The spaced pass tries a few more parts than the fewest (spacing pays for itself only in
  // few symbols); the tight one goes on to the longest sequence.
  const auto choose = [&](bool tight) {
    Shape best;
    for (int count = 1; count <= kMaxSequence; ++count) {
      if (best.count == 1 || (best.count > 1 && count > best.count + 1)) break;
      if (!tight && fewest > 0 && count > fewest + 3) break;
      const std::vector<int>& codewords = codewordsOf(count);
      if (codewords.empty()) continue;
      const int minimum = MinimumLevel(*std::max_element(codewords.begin(), codewords.end()));
      for (int mx = largest; mx >= baseX; --mx) {
        const int my = std::max(1, static_cast<int>(std::lround(mx * ydpi / xdpi)));
        const int boxCols = g.widthDots / mx, boxRows = g.heightDots / my;
        const int minGap = static_cast<int>(std::ceil(3.0 / 25.4 * ydpi / my));
        Shape shape, above;
        if (!BestShape(codewords, minimum, boxCols, boxRows, columns, minGap, tight, shape))
          continue;
        shape.level = minimum;
        if (BestShape(codewords, minimum + 1, boxCols, boxRows, columns, minGap, tight, above))
          shape = above, shape.level = minimum + 1;
        shape.count = count, shape.moduleX = mx, shape.moduleY = my;
        const bool better = best.count == 0 || shape.moduleX > best.moduleX ||
                            (shape.moduleX == best.moduleX &&
                             (shape.skew > best.skew * 1.05 ||
                              (shape.skew > best.skew - 1e-9 && shape.level > best.level)));
        if (better) best = shape;
        break;  // the largest module that holds this many parts
      }
    }
    return best;
  };
  Shape best = choose(false);
  if (best.count == 0) best = choose(true);
  if (best.count == 0)
    Fail(MORVAPDOC_E_FIT,
         "Данные штрихкода PDF417 " + where + " не помещаются в отведённую для него область");

  const auto parts = best.count == 1 ? std::vector<std::string_view>{bytes}
                                     : Cut(bytes, best.count, !cp1251);
  // Columns of symbols stand with only their quiet zones between them: a wider white gap
  // gets specks under scanner noise, which raise the reader's local threshold at the stop
  // pattern on its left until its last bar reads too wide; the reader then takes the next
  // symbol's stop pattern along the row and skips that symbol.
  std::vector<PlacedSymbol> placed;
  const int pitch = (17 * best.columns + 69 + 2 * kQuiet) * best.moduleX;
  std::vector<int> y(best.across);  // the next free row of dots in each column of symbols
  for (int a = 0; a < best.across; ++a) y[a] = g.y0 + a * best.step * best.moduleY;
  for (int i = 0; i < best.count; ++i) {
    Symbol s = Encode(BARCODE_PDF417, parts[i], eci, best.level, best.columns, i + 1, best.count,
                      sequenceId);
    if (!s) Fail(MORVAPDOC_E_FIT, "Данные штрихкода PDF417 " + where + " не удалось закодировать");
    PlacedSymbol p = Modules(*s, best.rowHeight);
    p.moduleX = best.moduleX, p.moduleY = best.moduleY;
    const int a = i % best.across;
    p.x = g.x0 + a * pitch + kQuiet * p.moduleX;
    p.y = y[a] + kQuiet * p.moduleY;
    // the first row of symbols: the band a column's step leaves above it gets a shoulder
    if (i < best.across && a > 0) p.shoulder = (a * best.step - kQuiet) * p.moduleY;
    y[a] = p.y + (p.rows * p.rowHeight + kQuiet + best.gap) * p.moduleY;
    placed.push_back(std::move(p));
  }
  return placed;
}

// The bars keep a second quiet zone clear above the symbol's own: nearer, a skewed scan's
// rows at the symbol's top read them as codewords (measured: 3 of 20 lost at 1 degree).
std::vector<DarkBar> ShoulderBars(const PlacedSymbol& s) {
  std::vector<DarkBar> bars;
  const int height = s.shoulder - kQuiet * s.moduleY;
  if (height <= 0) return bars;
  const int top = s.y - kQuiet * s.moduleY - s.shoulder;
  for (int c = 0; c < s.columns; c += 4)
    bars.push_back({s.x + c * s.moduleX, top, std::min(2, s.columns - c) * s.moduleX, height});
  return bars;
}

PlacedSymbol PlaceQrCode(const std::string& text, const Box& box, double xdpi, double ydpi,
                         const std::string& where) {
  Symbol s = Encode(BARCODE_QRCODE, text, kEciUtf8, 2, 0, 0, 0, {});
  if (!s) Fail(MORVAPDOC_E_FIT, "Данные QR-кода " + where + " слишком велики");
  PlacedSymbol p = Modules(*s, 1);
  const Grid g = BoxDots(box, xdpi, ydpi);
  const int side = p.columns + 2 * kQrQuiet;
  const double aspect = ydpi / xdpi;  // square modules on the paper
  const int mx = std::min(g.widthDots / side, static_cast<int>(g.heightDots / side / aspect));
  if (mx < 1) Fail(MORVAPDOC_E_FIT, "QR-код " + where + " не помещается в свою область");
  p.moduleX = mx;
  p.moduleY = std::max(1, static_cast<int>(std::lround(mx * aspect)));
  p.x = g.x0 + (g.widthDots - p.columns * p.moduleX) / 2;
  p.y = g.y0 + (g.heightDots - p.rows * p.moduleY) / 2;
  return p;
}

}  // namespace morvapdoc
