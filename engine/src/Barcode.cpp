#include "Barcode.h"

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "EngineState.h"
#include "Unicode.h"

namespace morvapdoc {
namespace {

constexpr int kQuiet = 2;         // PDF417 quiet zone, modules, each side
constexpr int kQrQuiet = 4;       // QR quiet zone, modules, each side
constexpr int kRowModules = 3;    // PDF417 row height in modules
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

Symbol Encode(int symbology, const std::string& bytes, int eci, int option1, int option2, int index,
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
  p.modules.resize(static_cast<size_t>(p.rows) * p.columns);
  for (int r = 0; r < p.rows; ++r)
    for (int c = 0; c < p.columns; ++c)
      p.modules[static_cast<size_t>(r) * p.columns + c] =
          (s.encoded_data[r][c >> 3] >> (c & 7)) & 1;
  return p;
}

// Cuts bytes into `parts` runs of nearly equal length, never inside a UTF-8 sequence.
std::vector<std::string> Cut(const std::string& bytes, int parts, bool utf8) {
  std::vector<std::string> out;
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

std::vector<PlacedSymbol> PlacePdf417(const std::string& text, const Box& box, double xdpi,
                                      double ydpi, int columns, const std::string& sequenceId,
                                      const std::string& where) {
  std::string bytes;
  const bool cp1251 = ToWindows1251(text, bytes);
  if (!cp1251) bytes = text;
  const int eci = cp1251 ? kEciWindows1251 : kEciUtf8;
  const int mx = ModuleDots(xdpi), my = ModuleDots(ydpi);
  const Grid g = BoxDots(box, xdpi, ydpi);
  const int boxCols = g.widthDots / mx, boxRows = g.heightDots / my;  // in modules

  // A cell of `cellCols` x `cellRows` modules holds a symbol of at most this many data columns
  // (17 modules each, 69 for start, stop and row indicators) and rows (3 modules each).
  const auto capacity = [&](int cellCols, int cellRows, int& dataCols, int& rows) {
    dataCols = std::min(30, (cellCols - 2 * kQuiet - 69) / 17);
    if (columns > 0) dataCols = std::min(dataCols, columns);
    rows = std::min(90, (cellRows - 2 * kQuiet) / kRowModules);
    return dataCols >= 1 && rows >= 3;
  };
  for (int count = 1; count <= kMaxSequence; ++count) {
    const auto parts = count == 1 ? std::vector<std::string>{bytes} : Cut(bytes, count, !cp1251);
    for (int across = 1; across <= count; ++across) {
      const int down = (count + across - 1) / across;
      int dataCols, maxRows;
      if (!capacity(boxCols / across, boxRows / down, dataCols, maxRows)) continue;
      std::vector<PlacedSymbol> placed;
      for (int i = 0; i < count; ++i) {
        Symbol s = Encode(BARCODE_PDF417, parts[i], eci, -1, dataCols, i + 1, count, sequenceId);
        if (!s || s->rows > maxRows) break;
        const int cellW = g.widthDots / across, cellH = g.heightDots / down;
        if (columns <= 0) {
          // The widest symbol is also the flattest: take the number of columns whose shape
          // comes closest to the box's, estimating rows from the codewords just encoded.
          const double codewords = static_cast<double>(s->rows) * dataCols;
          const double boxShape =
              std::log((cellW - 2.0 * kQuiet * mx) / (cellH - 2.0 * kQuiet * my));
          int best = dataCols;
          double bestGap = 1e9;
          for (int c = 1; c <= dataCols; ++c) {
            const int rows = std::max(3, static_cast<int>(std::ceil(codewords / c)));
            if (rows > maxRows) continue;
            const double gap =
                std::fabs(std::log((17.0 * c + 69) * mx / (kRowModules * rows * my)) - boxShape);
            if (gap < bestGap) bestGap = gap, best = c;
          }
          if (best != dataCols)
            if (Symbol t =
                    Encode(BARCODE_PDF417, parts[i], eci, -1, best, i + 1, count, sequenceId);
                t && t->rows <= maxRows)
              s = std::move(t);
        }
        PlacedSymbol p = Modules(*s, kRowModules);
        p.moduleX = mx, p.moduleY = my;
        p.x = g.x0 + (i % across) * cellW + kQuiet * mx;
        p.y = g.y0 + (i / across) * cellH + kQuiet * my;
        placed.push_back(std::move(p));
      }
      if (static_cast<int>(placed.size()) == count) return placed;
    }
  }
  Fail(MORVAPDOC_E_FIT,
       "Данные штрихкода PDF417 " + where + " не помещаются в отведённую для него область");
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
