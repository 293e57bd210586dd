#include "SheetPainter.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>

#include "EngineState.h"
#include "Unicode.h"

namespace morvapdoc {
namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;

template <class T, void (*F)(T*)>
struct Free {
  void operator()(T* p) const { F(p); }
};
void UnrefObject(void* p) {
  g_object_unref(p);
}
using Layout = std::unique_ptr<PangoLayout, Free<void, UnrefObject>>;
using FontDesc =
    std::unique_ptr<PangoFontDescription, Free<PangoFontDescription, pango_font_description_free>>;

// One font map and layout context a thread: fontconfig fonts, unhinted, laid out in points.
PangoContext* TextContext() {
  struct Holder {
    PangoFontMap* map = nullptr;
    PangoContext* context = nullptr;
    Holder() {
      map = pango_cairo_font_map_new();
      context = pango_font_map_create_context(map);
      pango_cairo_context_set_resolution(context, 72);
      cairo_font_options_t* options = cairo_font_options_create();
      cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
      cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
      cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
      pango_cairo_context_set_font_options(context, options);
      cairo_font_options_destroy(options);
      pango_context_set_round_glyph_positions(context, FALSE);
    }
    ~Holder() {
      g_object_unref(context);
      g_object_unref(map);
    }
  };
  thread_local Holder holder;
  return holder.context;
}

// cairo shares a scaled font, and the lock of its glyph cache held while a text is drawn,
// between all threads that draw the same face at the same size. A private variation axis of
// the thread's own number (fonts without the axis ignore it) gives every thread its own
// faces and scaled fonts, so that threads drawing texts do not wait for each other. The
// numbers repeat after kFontSlots threads, so a host that starts a new thread for every
// request does not make ever more faces: threads beyond that share a slot.
constexpr unsigned kFontSlots = 64;
const char* ThreadVariations() {
  static std::atomic<unsigned> threads{0};
  thread_local const std::string text =
      "XTHR=" + std::to_string(threads.fetch_add(1) % kFontSlots + 1);
  return text.c_str();
}

void SetSize(PangoLayout* layout, const std::string& family, double size) {
  FontDesc desc(pango_font_description_new());
  pango_font_description_set_family(desc.get(), family.c_str());
  pango_font_description_set_absolute_size(desc.get(), size * PANGO_SCALE);
  pango_font_description_set_variations(desc.get(), ThreadVariations());
  pango_layout_set_font_description(layout, desc.get());
}

Layout NewLayout(const std::string& text, const std::string& family, double size) {
  Layout layout(pango_layout_new(TextContext()));
  SetSize(layout.get(), family, size);
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  return layout;
}

PangoRectangle Logical(PangoLayout* layout) {
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  return logical;
}

// The bit of pixel x in its 32-bit word of a cairo A1 image: the first pixel is the lowest
// bit on little-endian machines, the highest on big-endian ones.
uint32_t A1Bit(int x) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return 0x80000000u >> (x & 31);
#else
  return 1u << (x & 31);
#endif
}

double Units(int pango) {
  return static_cast<double>(pango) / PANGO_SCALE;
}

bool QuarterTurnOdd(double degrees) {
  const double q = std::fmod(std::fabs(degrees), 180.0);
  return std::fabs(q - 90.0) < 1.0;
}

// Text in the box (w x h points, centred on the origin), shrunk to fit, wrapped if that
// keeps it larger.
void PaintFitted(cairo_t* cr, const Element& e, const SheetLayout& sl, double w, double h,
                 bool outlines) {
  const double pad = std::min(1.0, 0.08 * std::min(w, h));
  const double bw = w - 2 * pad, bh = h - 2 * pad;
  if (bw <= 0 || bh <= 0) return;
  Layout layout = NewLayout(e.text, sl.textFont, sl.size);
  PangoRectangle r = Logical(layout.get());
  const auto fits = [&] { return Units(r.width) <= bw && Units(r.height) <= bh; };
  double single = sl.size * std::min({1.0, bw / std::max(Units(r.width), 1e-6),
                                      bh / std::max(Units(r.height), 1e-6)});
  bool wrapped = false;
  if (single < 0.7 * sl.size) {
    // Try lines broken at words (or inside words that are too long).
    pango_layout_set_width(layout.get(), static_cast<int>(bw * PANGO_SCALE));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    double size = sl.size;
    for (int i = 0; i < 40 && size > single; ++i) {
      SetSize(layout.get(), sl.textFont, size);
      r = Logical(layout.get());
      if (fits()) break;
      size *= std::clamp(std::sqrt(bh / Units(r.height)), 0.5, 0.97);
    }
    wrapped = size > single && fits();
    if (!wrapped) pango_layout_set_width(layout.get(), -1);
  }
  if (!wrapped) {
    // Extents grow almost in proportion to the size; a few steps absorb the rest.
    for (int i = 0; i < 20; ++i) {
      SetSize(layout.get(), sl.textFont, single);
      r = Logical(layout.get());
      if (fits()) break;
      single *= std::min({0.99, bw / Units(r.width), bh / Units(r.height)});
    }
  }
  double x = -bw / 2;
  if (wrapped) {
    pango_layout_set_alignment(layout.get(), e.alignment == 'C'   ? PANGO_ALIGN_CENTER
                                             : e.alignment == 'R' ? PANGO_ALIGN_RIGHT
                                                                  : PANGO_ALIGN_LEFT);
  } else {
    const double lw = Units(r.width);
    x += (e.alignment == 'C' ? (bw - lw) / 2 : e.alignment == 'R' ? bw - lw : 0) - Units(r.x);
  }
  r = Logical(layout.get());
  cairo_move_to(cr, x, -Units(r.height) / 2 - Units(r.y));
  if (outlines)
    pango_cairo_layout_path(cr, layout.get());
  else
    pango_cairo_show_layout(cr, layout.get());
}

// One character centred in each of e.digits cells across the box (w x h, centred on the
// origin). The text is shaped once; its glyph clusters are placed cell by cell.
void PaintCells(cairo_t* cr, const Element& e, const SheetLayout& sl, double w, double h,
                bool outlines) {
  const int count = static_cast<int>(CodePoints(e.text).size());
  const double cell = w / e.digits;
  Layout layout = NewLayout(e.text, sl.cellFont, sl.cellSize);
  PangoRectangle r = Logical(layout.get());
  const double advance = Units(r.width) / std::max(1, count);
  const double size = sl.cellSize * std::min({1.0, 0.8 * cell / std::max(advance, 1e-6),
                                              0.85 * h / std::max(Units(r.height), 1e-6)});
  SetSize(layout.get(), sl.cellFont, size);
  r = Logical(layout.get());
  const int first = e.alignment == 'R'   ? e.digits - count
                    : e.alignment == 'C' ? (e.digits - count) / 2
                                         : 0;
  const double baseline = -Units(r.height) / 2 + Units(pango_layout_get_baseline(layout.get()));
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout.get(), 0);
  if (!line) return;
  // Clusters in text order: runs are in visual order, which is text order for the left-to-
  // right texts of the forms.
  // Each run is drawn in one call: a copy of its glyphs whose offsets put every cluster at
  // the centre of its cell (glyph widths zeroed, offsets measured from the box's left edge).
  int cellIndex = first - 1;
  int lastCluster = -1;
  for (GSList* l = line->runs; l; l = l->next) {
    auto* run = static_cast<PangoGlyphItem*>(l->data);
    PangoGlyphString* placed = pango_glyph_string_copy(run->glyphs);
    for (int i = 0; i < placed->num_glyphs;) {
      const int cluster = run->item->offset + placed->log_clusters[i];
      int j = i;
      double clusterWidth = 0;
      while (j < placed->num_glyphs && run->item->offset + placed->log_clusters[j] == cluster)
        clusterWidth += Units(placed->glyphs[j++].geometry.width);
      if (cluster != lastCluster) ++cellIndex, lastCluster = cluster;
      double x = (cellIndex + 0.5) * cell - clusterWidth / 2;
      for (int k = i; k < j; ++k) {
        PangoGlyphGeometry& g = placed->glyphs[k].geometry;
        const double advance = Units(g.width);
        g.x_offset += static_cast<int>(std::lround(x * PANGO_SCALE));
        g.width = 0;
        x += advance;
      }
      i = j;
    }
    cairo_move_to(cr, -w / 2, baseline);
    if (outlines)
      pango_cairo_glyph_string_path(cr, run->item->analysis.font, placed);
    else
      pango_cairo_show_glyph_string(cr, run->item->analysis.font, placed);
    pango_glyph_string_free(placed);
  }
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
    const DotRect area = Clip({s.x - qx, s.y - qy, s.columns * s.moduleX + 2 * qx,
                               s.rows * s.rowHeight * s.moduleY + 2 * qy},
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

void PaintSymbols(cairo_t* cr, const SheetPlan& plan) {
  const double px = 72.0 / plan.xdpi, py = 72.0 / plan.ydpi;  // one dot in points
  cairo_save(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_source_rgb(cr, 1, 1, 1);
  for (const auto& r : plan.cleared)
    cairo_rectangle(cr, r.x * px, r.y * py, r.width * px, r.height * py);
  cairo_fill(cr);
  // Each symbol is a 1-bit image, one pixel a module, scaled without smoothing: compact in
  // a PDF and exact on the device grid.
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const auto& s : plan.symbols) {
    const int height = s.rows * s.rowHeight;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_A1, s.columns, height);
    cairo_surface_flush(image);
    uint8_t* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
      const uint8_t* m = s.modules.data() + static_cast<size_t>(y / s.rowHeight) * s.columns;
      for (int x = 0; x < s.columns; ++x)
        if (m[x]) row[x >> 5] |= A1Bit(x);
    }
    cairo_surface_mark_dirty(image);
    cairo_pattern_t* mask = cairo_pattern_create_for_surface(image);
    cairo_pattern_set_filter(mask, CAIRO_FILTER_NEAREST);
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, 1.0 / (s.moduleX * px), 1.0 / (s.moduleY * py));
    cairo_matrix_translate(&m, -s.x * px, -s.y * py);
    cairo_pattern_set_matrix(mask, &m);
    cairo_mask(cr, mask);
    cairo_pattern_destroy(mask);
    cairo_surface_destroy(image);
  }
  cairo_restore(cr);
}

void PaintTexts(cairo_t* cr, const SheetPlan& plan, bool outlines) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const auto& e : plan.sheet->elements) {
    if (!e.printed || !e.box || e.kind == Element::Kind::kQrCode || e.text.empty()) continue;
    const double x = e.box->left * kPointsPerMm, y = e.box->top * kPointsPerMm;
    const double w = e.box->width * kPointsPerMm, h = e.box->height * kPointsPerMm;
    if (w <= 0 || h <= 0) continue;
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);  // nothing ever leaves its box
    cairo_translate(cr, x + w / 2, y + h / 2);
    cairo_rotate(cr, -e.rotate * M_PI / 180);
    const bool swap = QuarterTurnOdd(e.rotate);
    const double lw = swap ? h : w, lh = swap ? w : h;
    if (e.digits > 0)
      PaintCells(cr, e, plan.layout, lw, lh, outlines);
    else
      PaintFitted(cr, e, plan.layout, lw, lh, outlines);
    if (outlines) cairo_fill(cr);
    cairo_restore(cr);
  }
}

}  // namespace morvapdoc
