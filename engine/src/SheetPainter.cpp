#include "SheetPainter.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CairoHolders.h"
#include "EngineState.h"
#include "Glyphs.h"
#include "Unicode.h"

namespace morvapdoc {
namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;

// The bit of pixel x in its 32-bit word of a cairo A1 image: the first pixel is the lowest
// bit on little-endian machines, the highest on big-endian ones.
uint32_t A1Bit(int x) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return 0x80000000u >> (x & 31);
#else
  return 1u << (x & 31);
#endif
}

bool QuarterTurnOdd(double degrees) {
  const double q = std::fmod(std::fabs(degrees), 180.0);
  return std::fabs(q - 90.0) < 1.0;
}

// Text in the box (w x h points, centred on the origin), shrunk to fit, wrapped if that
// keeps it larger (FitText). The text is shaped once: extents are proportional to the size.
bool PaintFitted(cairo_t* cr, const Element& e, const SheetLayout& sl, double w, double h,
                 const GlyphRaster* raster) {
  const double pad = std::min(1.0, 0.08 * std::min(w, h));
  const double bw = w - 2 * pad, bh = h - 2 * pad;
  if (!(bw > 0 && bh > 0)) return false;
  const auto kept = ShapeKept(e.text, sl.textFont, true);
  const ShapedText& text = *kept;
  const double lineHeight = text.LineHeight();
  const auto [size, lines, wrapped] = FitText(text, sl.size, bw, bh);
  if (lines.empty()) return false;
  constexpr double R = kReferenceSize;
  const double k = size / R;
  double block = 0;  // an unbroken text's lines stay left-aligned with each other
  for (const auto& l : lines) block = std::max(block, l.width * k);
  const double top = -static_cast<double>(lines.size()) * lineHeight * k / 2;
  std::vector<PlacedGlyph> placed;
  for (size_t i = 0; i < lines.size(); ++i) {
    const LineSpan& l = lines[i];
    const ShapedParagraph& p = text.paragraphs[l.paragraph];
    const double lw = wrapped ? l.width * k : block;
    const double room = bw - lw;
    const double x = -bw / 2 + (e.alignment == 'C' ? room / 2 : e.alignment == 'R' ? room : 0);
    const double baseline = top + (static_cast<double>(i) * lineHeight + text.ascent) * k;
    const double origin = p.charX[l.begin];
    for (size_t g = p.charGlyph[l.begin]; g < p.charGlyph[l.end]; ++g)
      placed.push_back({g, x + (text.glyphs[g].x - origin) * k, baseline + text.glyphs[g].y * k});
  }
  return DrawGlyphs(cr, text, placed, size, raster);
}

// One character centred in each of e.digits cells across the box (w x h, centred on the
// origin). The text is shaped once; its glyph clusters are placed cell by cell.
bool PaintCells(cairo_t* cr, const Element& e, const SheetLayout& sl, double w, double h,
                const GlyphRaster* raster) {
  const auto kept = ShapeKept(e.text, sl.cellFont, false);
  const ShapedText& text = *kept;
  const ShapedParagraph& p = text.paragraphs.front();
  const size_t count = p.Chars();
  if (count == 0 || !(text.LineHeight() > 0)) return false;
  constexpr double R = kReferenceSize;
  const double cell = w / e.digits;
  const double size = CellTextSize(text, sl.cellSize, cell, h);
  const double k = size / R;
  const double baseline = (-text.LineHeight() / 2 + text.ascent) * k;
  std::vector<PlacedGlyph> placed;
  for (const CellCluster& c : CellClusters(p, e.digits, e.alignment, cell, k)) {
    const double x = -w / 2 + c.left;
    for (size_t g = p.charGlyph[c.begin]; g < p.charGlyph[c.end]; ++g)
      placed.push_back(
          {g, x + (text.glyphs[g].x - p.charX[c.begin]) * k, baseline + text.glyphs[g].y * k});
  }
  return DrawGlyphs(cr, text, placed, size, raster);
}

// A dot position limited to 0..limit while still a double: a box far off the page (or not a
// number) must not overflow the conversion to int.
int DotOnPage(double dots, int limit) {
  if (!(dots > 0)) return 0;
  return dots < limit ? static_cast<int>(dots) : limit;
}

DotRect ToDots(const Box& b, double xdpi, double ydpi, int pageW, int pageH) {
  const int x0 = DotOnPage(std::floor(b.left / 25.4 * xdpi) - 1, pageW);
  const int y0 = DotOnPage(std::floor(b.top / 25.4 * ydpi) - 1, pageH);
  const int x1 = DotOnPage(std::ceil((b.left + b.width) / 25.4 * xdpi) + 1, pageW);
  const int y1 = DotOnPage(std::ceil((b.top + b.height) / 25.4 * ydpi) + 1, pageH);
  return {x0, y0, x1 - x0, y1 - y0};
}

// The device dots wholly inside the user-space rectangle (x, y, w, h), for a context that
// only scales.
DotBounds DotsInside(cairo_t* cr, double x, double y, double w, double h) {
  double x0 = x, y0 = y, x1 = x + w, y1 = y + h;
  cairo_user_to_device(cr, &x0, &y0);
  cairo_user_to_device(cr, &x1, &y1);
  const auto dot = [](double v) { return static_cast<int>(std::clamp(v, -1.0, 1e9)); };
  return {dot(std::ceil(std::min(x0, x1))), dot(std::ceil(std::min(y0, y1))),
          dot(std::floor(std::max(x0, x1))), dot(std::floor(std::max(y0, y1)))};
}

DotRect Clip(DotRect r, int pageW, int pageH) {
  const int x1 = std::min(r.x + r.width, pageW), y1 = std::min(r.y + r.height, pageH);
  r.x = std::max(0, r.x), r.y = std::max(0, r.y);
  r.width = std::max(0, x1 - r.x), r.height = std::max(0, y1 - r.y);
  return r;
}

}  // namespace

SheetPlan PlanSheet(const Document& doc, const Sheet& sheet, const SheetLayout& layout, double xdpi,
                    double ydpi, int pageWidth, int pageHeight) {
  SheetPlan plan;
  plan.sheet = &sheet;
  plan.layout = layout;
  plan.xdpi = xdpi, plan.ydpi = ydpi;
  const std::string sheetName =
      "листа " + std::to_string(sheet.number) + " (код " + sheet.code + ")";
  for (const auto& e : sheet.elements) {
    if (!e.printed || !e.box) continue;
    const std::string where = "поля " + e.name + " " + sheetName;
    if (e.kind == Element::Kind::kQrCode) {
      PlacedSymbol qr = PlaceQrCode(e.text, *e.box, xdpi, ydpi, where);
      plan.symbols.push_back(std::move(qr));
    } else if (e.digits > 0) {
      const auto count = CodePoints(e.text).size();
      if (count > static_cast<size_t>(e.digits))
        Fail(MORVAPDOC_E_FIT, "Значение " + where + " длиной " + std::to_string(count) +
                                  " знаков не помещается в " + std::to_string(e.digits) + " ячеек");
    }
    if ((e.box->width <= 0 || e.box->height <= 0) && !e.text.empty())
      Fail(MORVAPDOC_E_FIT, "Значение " + where + " не помещается в поле нулевого размера");
    plan.dirty.push_back(ToDots(*e.box, xdpi, ydpi, pageWidth, pageHeight));
  }
  // A symbol cut by the paper's edge cannot be read: its box must lie on the page.
  const Box& b = layout.barcode;
  const double pageW = pageWidth / xdpi * 25.4, pageH = pageHeight / ydpi * 25.4;
  if (b.left < 0 || b.top < 0 || b.left + b.width > pageW + 0.01 || b.top + b.height > pageH + 0.01)
    Fail(MORVAPDOC_E_LAYOUT, "Область штрихкода " + sheetName + " выходит за пределы страницы");
  auto pdf417 = PlacePdf417(BarcodeText(doc, sheet), layout.barcode, xdpi, ydpi, layout.columns,
                            SequenceId(doc.md5, sheet.guid, sheet.number), sheetName);
  for (auto& s : pdf417) {
    const int qx = 2 * s.moduleX, qy = 2 * s.moduleY;  // the quiet zone
    const DotRect area = Clip({s.x - qx, s.y - qy - s.shoulder, s.columns * s.moduleX + 2 * qx,
                               s.rows * s.rowHeight * s.moduleY + 2 * qy + s.shoulder},
                              pageWidth, pageHeight);
    plan.cleared.push_back(area);
    plan.dirty.push_back(area);
    plan.symbols.push_back(std::move(s));
  }
  for (const auto& s : plan.symbols)
    if (s.rowHeight == 1) {  // QR codes: their box is already dirty; clear the symbol's area
      const int q = 4;
      plan.cleared.push_back(Clip({s.x - q * s.moduleX, s.y - q * s.moduleY,
                                   (s.columns + 2 * q) * s.moduleX, (s.rows + 2 * q) * s.moduleY},
                                  pageWidth, pageHeight));
      plan.dirty.push_back(plan.cleared.back());
    }
  return plan;
}

CairoSurface DrawableSurface(cairo_format_t format, int width, int height,
                             const std::string& what) {
  cairo_status_t status;
  CairoSurface surface = ImageSurface(format, width, height, &status);
  if (status != CAIRO_STATUS_SUCCESS)
    Fail(MORVAPDOC_E_OUTPUT, what + cairo_status_to_string(status));
  return surface;
}

void PaintSymbols(cairo_t* cr, const SheetPlan& plan) {
  const double px = 72.0 / plan.xdpi, py = 72.0 / plan.ydpi;  // one dot in points
  cairo_save(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_source_rgb(cr, 1, 1, 1);
  for (const auto& r : plan.cleared)
    cairo_rectangle(cr, r.x * px, r.y * py, r.width * px, r.height * py);
  cairo_fill(cr);
  // Each symbol is a 1-bit image, one pixel a module, its shoulder's bars in it too, scaled
  // without smoothing: compact in a PDF and exact on the device grid, where rectangles would
  // gain a dot on their right and bottom from a rasteriser that inks every dot a shape
  // touches. The image has one blank column and row beyond the symbol: some rasterisers
  // (poppler's, which CUPS's PDF filters use too) end a scaled image one device dot past its
  // right and bottom edges, and that dot must fall on white, not widen the stop pattern's
  // last bar and the bottom row. The same rasterisers take the dot an image starts in by
  // rounding down, so the image starts a small fraction of a dot inside its first dot: a
  // position that comes out a hair short of a dot's edge then stays in that dot.
  constexpr double kIntoDot = 1.0 / 32;
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const auto& s : plan.symbols) {
    const std::vector<DarkBar> bars = ShoulderBars(s);
    const int top = bars.empty() ? s.y : bars.front().y;  // in dots
    const int above = (s.y - top) / s.moduleY;             // image rows over the symbol
    const int height = above + s.rows * s.rowHeight;
    const CairoSurface owned = DrawableSurface(CAIRO_FORMAT_A1, s.columns + 1, height + 1,
                                               "Символ штрихкода не может быть выведен: ");
    cairo_surface_t* image = owned.get();
    cairo_surface_flush(image);
    uint8_t* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    const auto row = [&](int y) {
      return reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    };
    for (int y = 0; y < s.rows * s.rowHeight; ++y) {
      const uint8_t* m = s.modules.data() + static_cast<size_t>(y / s.rowHeight) * s.columns;
      for (int x = 0; x < s.columns; ++x)
        if (m[x]) row(above + y)[x >> 5] |= A1Bit(x);
    }
    for (const DarkBar& b : bars)  // whole modules, within the symbol's columns
      for (int y = (b.y - top) / s.moduleY; y < (b.y - top + b.height) / s.moduleY; ++y)
        for (int x = (b.x - s.x) / s.moduleX; x < (b.x - s.x + b.width) / s.moduleX; ++x)
          row(y)[x >> 5] |= A1Bit(x);
    cairo_surface_mark_dirty(image);
    const CairoPattern mask(cairo_pattern_create_for_surface(image));
    cairo_pattern_set_filter(mask.get(), CAIRO_FILTER_NEAREST);
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, 1.0 / (s.moduleX * px), 1.0 / (s.moduleY * py));
    cairo_matrix_translate(&m, -(s.x + kIntoDot) * px, -(top + kIntoDot) * py);
    cairo_pattern_set_matrix(mask.get(), &m);
    cairo_mask(cr, mask.get());
  }
  cairo_restore(cr);
}

bool PaintTexts(cairo_t* cr, const SheetPlan& plan, const GlyphRaster* raster) {
  bool outlines = false;
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const auto& e : plan.sheet->elements) {
    if (!e.printed || !e.box || e.kind == Element::Kind::kQrCode || e.text.empty()) continue;
    const double x = e.box->left * kPointsPerMm, y = e.box->top * kPointsPerMm;
    const double w = e.box->width * kPointsPerMm, h = e.box->height * kPointsPerMm;
    // A box of no size, or one so far off that no sheet reaches it, shows nothing.
    constexpr double kFar = 1e5;
    if (!(w > 0 && h > 0 && w < kFar && h < kFar && std::fabs(x) < kFar && std::fabs(y) < kFar))
      continue;
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);  // nothing ever leaves its box
    GlyphRaster page;
    if (raster) page = *raster, page.inside = DotsInside(cr, x, y, w, h);
    const GlyphRaster* dots = raster ? &page : nullptr;
    cairo_translate(cr, x + w / 2, y + h / 2);
    cairo_rotate(cr, -e.rotate * M_PI / 180);
    const bool swap = QuarterTurnOdd(e.rotate);
    const double lw = swap ? h : w, lh = swap ? w : h;
    const bool filled = e.digits > 0 ? PaintCells(cr, e, plan.layout, lw, lh, dots)
                                     : PaintFitted(cr, e, plan.layout, lw, lh, dots);
    if (filled) cairo_fill(cr);  // the glyphs not drawn as bitmaps
    outlines = outlines || filled;
    cairo_restore(cr);
  }
  return outlines;
}

}  // namespace morvapdoc
