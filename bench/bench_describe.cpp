// What the engine draws on each sheet of a print document, written as the description the
// straightforward pipeline draws from (bench_pipeline): the same texts at the same sizes and
// places, the same PDF417 bytes with the same options. Built from the engine's own reading of
// the document, its layout and its barcode placement, so both sides draw the same sheets; run
// once before timing, never timed.
//   bench_describe DOCUMENT.xml TEMPLATE.tif SHEETS.txt
#include <zint.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "Barcode.h"
#include "Document.h"
#include "EngineState.h"
#include "Glyphs.h"
#include "SheetPainter.h"
#include "Template.h"
#include "Unicode.h"
#include "pipeline.h"

namespace {

using namespace morvapdoc;

constexpr double kPointsPerMm = 72.0 / 25.4;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench_describe: %s\n", what.c_str());
  std::exit(1);
}

// A comb field: one character a cell, each cluster centred in its cell (the engine's rule).
void CellTexts(const Element& e, const SheetLayout& sl, double x, double y, double w, double h,
               std::vector<pipeline::Text>& out) {
  const ShapedText text = Shape(e.text, sl.cellFont, false);
  const ShapedParagraph& p = text.paragraphs.front();
  const size_t count = p.Chars();
  if (count == 0 || !(text.LineHeight() > 0)) return;
  const double R = kReferenceSize, cell = w / e.digits;
  const double size = CellTextSize(text, sl.cellSize, cell, h);
  const double k = size / R;
  const std::u32string chars = CodePoints(e.text);
  for (const CellCluster& c : CellClusters(p, e.digits, e.alignment, cell, k)) {
    std::string cluster;
    for (size_t i = c.begin; i < c.end; ++i) cluster += CodePointUtf8(chars[i]);
    out.push_back({sl.cellFont, size, x + c.left, y + h / 2 - text.LineHeight() * k / 2, cluster,
                   0, 0, 0, 0});
  }
}

// A free text: shrunk to fit its box less a pad; when that makes it small, broken into
// lines at the largest size at which they fit (the engine's rule).
void FreeText(const Element& e, const SheetLayout& sl, double x, double y, double w, double h,
                std::vector<pipeline::Text>& out) {
  const double pad = std::min(1.0, 0.08 * std::min(w, h));
  const double bw = w - 2 * pad, bh = h - 2 * pad;
  if (!(bw > 0 && bh > 0)) return;
  const ShapedText text = Shape(e.text, sl.textFont, true);
  const FittedText fitted = FitText(text, sl.size, bw, bh);
  if (fitted.lines.empty()) return;
  const double R = kReferenceSize, size = fitted.size, width = fitted.wrapped ? bw : 0;
  const std::vector<LineSpan>& lines = fitted.lines;
  const double k = size / R;
  double block = 0;
  for (const auto& l : lines) block = std::max(block, l.width * k);
  const double left = x + pad +
                      (e.alignment == 'C'   ? (bw - block) / 2
                       : e.alignment == 'R' ? bw - block
                                            : 0);
  out.push_back({sl.textFont, size, width > 0 ? x + pad : left,
                 y + h / 2 - double(lines.size()) * text.LineHeight() * k / 2, e.text, 0, 0, 0,
                 width});
}

// The options zint was given for a symbol the engine placed: its bytes and level, found by
// encoding them again until the modules are the engine's.
pipeline::Symbol SymbolOf(const PlacedSymbol& placed, const std::string& bytes, int eci, int index,
                          int count, const std::string& id) {
  pipeline::Symbol s;
  s.bytes = bytes, s.eci = eci, s.columns = (placed.columns - 69) / 17;
  s.index = count > 1 ? index : 0, s.count = count > 1 ? count : 0, s.id = count > 1 ? id : "";
  s.rowModules = placed.rowHeight, s.x = placed.x, s.y = placed.y;
  s.moduleX = placed.moduleX, s.moduleY = placed.moduleY, s.modules = placed.columns;
  for (int level = 0; level <= 8; ++level) {
    s.level = level;
    zint_symbol* z = ZBarcode_Create();
    z->symbology = BARCODE_PDF417;
    z->input_mode = DATA_MODE;
    z->eci = eci, z->option_1 = level, z->option_2 = s.columns;
    if (count > 1) {
      z->structapp.index = index, z->structapp.count = count;
      std::snprintf(z->structapp.id, sizeof z->structapp.id, "%s", id.c_str());
    }
    bool same = ZBarcode_Encode(z, reinterpret_cast<const unsigned char*>(bytes.data()),
                                int(bytes.size())) < ZINT_ERROR &&
                z->rows == placed.rows && z->width == placed.columns;
    for (int r = 0; same && r < z->rows; ++r)
      for (int c = 0; same && c < z->width; ++c)
        same = ((z->encoded_data[r][c >> 3] >> (c & 7)) & 1) ==
               placed.modules[size_t(r) * size_t(placed.columns) + size_t(c)];
    ZBarcode_Delete(z);
    if (same) return s;
  }
  Die("no zint options give the engine's symbol " + std::to_string(index));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_describe DOCUMENT.xml TEMPLATE.tif SHEETS.txt\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::u16string xml = ToUtf16(std::string((std::istreambuf_iterator<char>(in)), {}));
  std::vector<pipeline::Sheet> sheets;
  try {
    const DocumentOutline outline = ReadOutline(xml);
    std::unique_ptr<Template> form = Template::Open(argv[2]);
    std::vector<int> numbers;
    for (int i = 1; i <= outline.Count(); ++i) numbers.push_back(i);
    ReadSheets(xml, numbers, [&](const Sheet& sheet) {
      pipeline::Sheet out;
      out.formPage = form->FindPage(sheet.code);
      if (!out.formPage) Die("no form page for sheet " + sheet.code);
      const PageInfo& page = form->Info(out.formPage);
      const SheetLayout layout = form->Layout().For(sheet.code, page.width / page.xdpi * 25.4,
                                                    page.height / page.ydpi * 25.4);
      const SheetPlan plan = PlanSheet(outline.header, sheet, layout, page.xdpi, page.ydpi,
                                       page.width, page.height);
      for (const Element& e : sheet.elements) {
        if (!e.printed || !e.box || e.text.empty()) continue;
        if (e.kind == Element::Kind::kQrCode) Die("QR codes are not described: " + e.name);
        double x = e.box->left * kPointsPerMm, y = e.box->top * kPointsPerMm;
        double w = e.box->width * kPointsPerMm, h = e.box->height * kPointsPerMm;
        const double cx = x + w / 2, cy = y + h / 2;
        const size_t first = out.texts.size();
        if (e.rotate != 0) {  // laid out in the turned box, about its centre
          if (std::fabs(std::fmod(std::fabs(e.rotate), 180.0) - 90.0) < 1.0) std::swap(w, h);
          x = -w / 2, y = -h / 2;
        }
        if (e.digits > 0)
          CellTexts(e, layout, x, y, w, h, out.texts);
        else
          FreeText(e, layout, x, y, w, h, out.texts);
        if (e.rotate != 0)
          for (size_t i = first; i < out.texts.size(); ++i)
            out.texts[i].rotate = e.rotate, out.texts[i].cx = cx, out.texts[i].cy = cy;
      }
      std::string bytes;
      const std::string text = BarcodeText(outline.header, sheet);
      const bool cp1251 = ToWindows1251(text, bytes);
      if (!cp1251) Die("a barcode text outside windows-1251");
      const std::string id = SequenceId(outline.header.md5, sheet.guid, sheet.number);
      const int count = int(plan.symbols.size());
      for (int i = 0; i < count; ++i) {
        const size_t from = bytes.size() * size_t(i) / size_t(count);
        const size_t to =
            i + 1 == count ? bytes.size() : bytes.size() * size_t(i + 1) / size_t(count);
        out.symbols.push_back(SymbolOf(plan.symbols[size_t(i)], bytes.substr(from, to - from), 22,
                                       i + 1, count, id));
        for (const DarkBar& b : ShoulderBars(plan.symbols[size_t(i)]))
          out.bars.push_back({b.x, b.y, b.width, b.height});
      }
      sheets.push_back(std::move(out));
    });
  } catch (const EngineFailure& e) {
    Die(e.Message());
  }
  std::ofstream(argv[3], std::ios::binary) << pipeline::Describe(argv[2], sheets);
  return 0;
}
