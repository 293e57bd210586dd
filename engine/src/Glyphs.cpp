#include "Glyphs.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <hb.h>
#include <pango/pangofc-font.h>
#include <pango/pangoft2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>

#include "CairoHolders.h"

namespace morvapdoc {
namespace {

// Paragraphs are shaped in pieces of at most this many characters, so that no line length
// overflows pango's integer units, whatever the text's length.
constexpr size_t kShapedPiece = 2048;

// A glyph's outline in font units, y up, and the box around it.
struct GlyphOutline {
  cairo_path_t* path = nullptr;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct FontSlot {
  PangoFont* font = nullptr;          // referenced for the thread's life: its address is its key
  hb_font_t* outlines = nullptr;      // the face at its own units, for glyph outlines
  double upem = 1000;
  cairo_font_face_t* face = nullptr;  // process-wide, for PDF text
  std::unordered_map<uint32_t, GlyphOutline> paths;
};

// Glyph bitmaps are rasterised at a quarter of a dot: a glyph is placed within 1/8 dot of
// the position pango gives it.
constexpr int kPhases = 4;
// Glyphs larger than this many dots a side are filled from their outlines each time.
constexpr int kLargestBitmap = 256;
// Each thread keeps at most this many bitmaps and bytes of them; when either is exceeded,
// the cache starts again empty.
constexpr size_t kMostBitmaps = 16384;
constexpr size_t kMostBitmapBytes = 4u << 20;
// Shaped texts of at most kKeptTextBytes are kept per thread, at most kMostKeptTexts of them
// and about kMostKeptTextBytes; when either is exceeded, the thread starts again empty.
constexpr size_t kKeptTextBytes = 256;
constexpr size_t kMostKeptTexts = 4096;
constexpr size_t kMostKeptTextBytes = 4u << 20;

// A glyph as drawn on a device: its font and glyph, the linear part of its transformation
// (size, resolution, rotation), where its origin falls within a dot and the antialiasing.
struct BitmapKey {
  uint32_t font = 0, glyph = 0;
  double xx = 0, yx = 0, xy = 0, yy = 0;
  uint8_t phaseX = 0, phaseY = 0, antialias = 0;
  bool operator==(const BitmapKey&) const = default;
};

struct BitmapKeyHash {
  size_t operator()(const BitmapKey& k) const {
    uint64_t h = (uint64_t{k.font} << 32 | k.glyph) * 0x9E3779B97F4A7C15ULL;
    for (double d : {k.xx, k.yx, k.xy, k.yy}) {
      uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      h = (h ^ bits) * 0x100000001B3ULL;
    }
    return static_cast<size_t>(h ^
                               (uint64_t{k.phaseX} << 16 | uint64_t{k.phaseY} << 8 | k.antialias));
  }
};

// Coverage of a glyph's dots, 0..255, row by row; (left, top) is its first dot from the dot
// that holds the glyph's (rounded) origin.
struct GlyphBitmap {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> alpha;
  // The dots of at least half coverage, a bit each, MSB first, rows of bitStride bytes.
  int bitStride = 0;
  std::vector<uint8_t> bits;
};

// The glyph outline of an hb draw call goes straight into a cairo path.
void MoveTo(hb_draw_funcs_t*, void* cr, hb_draw_state_t*, float x, float y, void*) {
  cairo_move_to(static_cast<cairo_t*>(cr), x, y);
}
void LineTo(hb_draw_funcs_t*, void* cr, hb_draw_state_t*, float x, float y, void*) {
  cairo_line_to(static_cast<cairo_t*>(cr), x, y);
}
void QuadraticTo(hb_draw_funcs_t*, void* cr, hb_draw_state_t* st, float cx, float cy, float x,
                 float y, void*) {
  const double x0 = st->current_x, y0 = st->current_y;
  cairo_curve_to(static_cast<cairo_t*>(cr), x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0),
                 x + 2.0 / 3 * (cx - x), y + 2.0 / 3 * (cy - y), x, y);
}
void CubicTo(hb_draw_funcs_t*, void* cr, hb_draw_state_t*, float c1x, float c1y, float c2x,
             float c2y, float x, float y, void*) {
  cairo_curve_to(static_cast<cairo_t*>(cr), c1x, c1y, c2x, c2y, x, y);
}
void ClosePath(hb_draw_funcs_t*, void* cr, hb_draw_state_t*, void*) {
  cairo_close_path(static_cast<cairo_t*>(cr));
}

hb_draw_funcs_t* DrawFuncs() {
  static hb_draw_funcs_t* funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(f, MoveTo, nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(f, LineTo, nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(f, QuadraticTo, nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(f, CubicTo, nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(f, ClosePath, nullptr, nullptr);
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

// No hinting: glyph metrics stay proportional to the size.
void Unhinted(FcPattern* pattern, gpointer) {
  FcPatternDel(pattern, FC_HINTING);
  FcPatternAddBool(pattern, FC_HINTING, FcFalse);
}

std::mutex cairoFonts;

// cairo font faces by font file and index, made once for the process (under cairoFonts).
cairo_font_face_t* CairoFace(PangoFont* font) {
  static std::map<std::pair<std::string, int>, cairo_font_face_t*> faces;
  FcPattern* resolved = pango_fc_font_get_pattern(PANGO_FC_FONT(font));
  FcChar8* file = nullptr;
  int index = 0;
  if (FcPatternGetString(resolved, FC_FILE, 0, &file) != FcResultMatch) return nullptr;
  FcPatternGetInteger(resolved, FC_INDEX, 0, &index);
  auto key = std::make_pair(std::string(reinterpret_cast<const char*>(file)), index);
  if (auto found = faces.find(key); found != faces.end()) return found->second;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FILE, file);
  FcPatternAddInteger(pattern, FC_INDEX, index);
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(pattern);
  FcPatternDestroy(pattern);
  if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face);
    return nullptr;
  }
  return faces[key] = face;
}

// The thread's fonts: its own font map (pango's FreeType maps are not shared between
// threads), the fonts it has met, and their glyph outlines.
class ThreadFonts {
 public:
  static ThreadFonts& Get() {
    thread_local ThreadFonts fonts;
    return fonts;
  }

  PangoContext* Context() const { return context_; }

  uint32_t Slot(PangoFont* font) {
    if (auto found = index_.find(font); found != index_.end()) return found->second;
    FontSlot slot;
    slot.font = PANGO_FONT(g_object_ref(font));
    hb_face_t* face = hb_font_get_face(pango_font_get_hb_font(font));
    slot.outlines = hb_font_create(face);
    slot.upem = std::max(1u, hb_face_get_upem(face));
    slots_.push_back(std::move(slot));
    return index_[font] = static_cast<uint32_t>(slots_.size() - 1);
  }

  FontSlot& At(uint32_t slot) { return slots_[slot]; }

  // The glyph's outline; null for a glyph without one.
  const GlyphOutline* Outline(uint32_t slot, uint32_t glyph) {
    FontSlot& f = slots_[slot];
    auto [it, added] = f.paths.try_emplace(glyph);
    GlyphOutline& o = it->second;
    if (!added) return o.path ? &o : nullptr;
    cairo_identity_matrix(scratch_.get());
    cairo_new_path(scratch_.get());
    hb_font_get_glyph_shape(f.outlines, glyph, DrawFuncs(), scratch_.get());
    cairo_path_extents(scratch_.get(), &o.x0, &o.y0, &o.x1, &o.y1);
    o.path = cairo_copy_path(scratch_.get());
    cairo_new_path(scratch_.get());
    if (o.path->status != CAIRO_STATUS_SUCCESS || o.path->num_data == 0) {
      cairo_path_destroy(o.path);
      o.path = nullptr;
    }
    return o.path ? &o : nullptr;
  }

  // The glyph's bitmap for `key`, its origin at (phaseX, phaseY) / kPhases within its dot,
  // rasterised once; null when it is larger than kLargestBitmap a side.
  const GlyphBitmap* Bitmap(const BitmapKey& key, const GlyphOutline& o, double tolerance) {
    if (auto found = bitmaps_.find(key); found != bitmaps_.end()) return &found->second;
    const double fx = static_cast<double>(key.phaseX) / kPhases;
    const double fy = static_cast<double>(key.phaseY) / kPhases;
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    for (const double u : {o.x0, o.x1})
      for (const double v : {o.y0, o.y1}) {
        const double x = fx + key.xx * u + key.xy * v, y = fy + key.yx * u + key.yy * v;
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
    // One dot of margin each side for the rasteriser's rounding.
    if (!(maxX - minX < kLargestBitmap - 4 && maxY - minY < kLargestBitmap - 4)) return nullptr;
    const int left = static_cast<int>(std::floor(minX)) - 1;
    const int top = static_cast<int>(std::floor(minY)) - 1;
    const int width = static_cast<int>(std::ceil(maxX)) + 1 - left;
    const int height = static_cast<int>(std::ceil(maxY)) + 1 - top;

    cairo_surface_t* surface = BitmapSurface();
    uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    cairo_surface_flush(surface);
    for (int y = 0; y < height; ++y)
      std::memset(data + static_cast<size_t>(y) * stride, 0, static_cast<size_t>(width));
    cairo_surface_mark_dirty(surface);
    cairo_t* cr = bitmapContext_.get();
    cairo_set_antialias(cr, static_cast<cairo_antialias_t>(key.antialias));
    cairo_set_tolerance(cr, tolerance);
    cairo_matrix_t m;
    cairo_matrix_init(&m, key.xx, key.yx, key.xy, key.yy, fx - left, fy - top);
    cairo_set_matrix(cr, &m);
    cairo_new_path(cr);
    cairo_append_path(cr, o.path);
    cairo_fill(cr);
    cairo_surface_flush(surface);

    // Kept to the dots it inks.
    int x0 = width, x1 = 0, y0 = height, y1 = 0;
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = data + static_cast<size_t>(y) * stride;
      for (int x = 0; x < width; ++x)
        if (row[x])
          x0 = std::min(x0, x), x1 = std::max(x1, x + 1), y0 = std::min(y0, y), y1 = y + 1;
    }
    GlyphBitmap b;
    if (x0 < x1) {
      b.left = left + x0, b.top = top + y0, b.width = x1 - x0, b.height = y1 - y0;
      b.alpha.resize(static_cast<size_t>(b.width) * b.height);
      b.bitStride = (b.width + 7) / 8;
      b.bits.assign(static_cast<size_t>(b.bitStride) * b.height, 0);
      for (int y = 0; y < b.height; ++y) {
        const uint8_t* from = data + static_cast<size_t>(y0 + y) * stride + x0;
        std::memcpy(b.alpha.data() + static_cast<size_t>(y) * b.width, from,
                    static_cast<size_t>(b.width));
        uint8_t* to = b.bits.data() + static_cast<size_t>(y) * b.bitStride;
        for (int x = 0; x < b.width; ++x)
          if (from[x] >= 128) to[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    }
    constexpr size_t kEntryBytes = sizeof(BitmapKey) + sizeof(GlyphBitmap) + 32;
    const size_t bytes = b.alpha.size() + b.bits.size() + kEntryBytes;
    if (bitmaps_.size() >= kMostBitmaps || bitmapBytes_ + bytes > kMostBitmapBytes) {
      bitmaps_.clear();
      bitmapBytes_ = 0;
    }
    bitmapBytes_ += bytes;
    return &bitmaps_.emplace(key, std::move(b)).first->second;
  }

  struct Metrics {
    double ascent = 0, descent = 0;
  };
  const Metrics& MetricsOf(const std::string& family) {
    if (auto found = metrics_.find(family); found != metrics_.end()) return found->second;
    Metrics m;
    SetFamily(family);
    if (PangoFont* font =
            pango_context_load_font(context_, pango_context_get_font_description(context_))) {
      PangoFontMetrics* fm = pango_font_get_metrics(font, nullptr);
      m.ascent = static_cast<double>(pango_font_metrics_get_ascent(fm)) / PANGO_SCALE;
      m.descent = static_cast<double>(pango_font_metrics_get_descent(fm)) / PANGO_SCALE;
      pango_font_metrics_unref(fm);
      g_object_unref(font);
    }
    return metrics_[family] = m;
  }

  void SetFamily(const std::string& family) {
    if (family == family_) return;
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, family.c_str());
    pango_font_description_set_absolute_size(desc, kReferenceSize * PANGO_SCALE);
    pango_context_set_font_description(context_, desc);
    pango_font_description_free(desc);
    family_ = family;
  }

  PangoAttrList* NoAttributes() const { return attributes_; }

 private:
  ThreadFonts() {
    map_ = pango_ft2_font_map_new();
    pango_fc_font_map_set_default_substitute(PANGO_FC_FONT_MAP(map_), Unhinted, nullptr, nullptr);
    context_ = pango_font_map_create_context(map_);
    pango_context_set_round_glyph_positions(context_, FALSE);
    attributes_ = pango_attr_list_new();
    scratchSurface_.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
    scratch_.reset(cairo_create(scratchSurface_.get()));
  }
  ~ThreadFonts() {
    for (auto& s : slots_) {
      for (auto& [glyph, outline] : s.paths)
        if (outline.path) cairo_path_destroy(outline.path);
      hb_font_destroy(s.outlines);
      g_object_unref(s.font);
    }
    pango_attr_list_unref(attributes_);
    g_object_unref(context_);
    g_object_unref(map_);
  }

  // The surface glyph bitmaps are rasterised on, made when first needed.
  cairo_surface_t* BitmapSurface() {
    if (!bitmapSurface_) {
      cairo_status_t status;
      CairoSurface surface = ImageSurface(CAIRO_FORMAT_A8, kLargestBitmap, kLargestBitmap, &status);
      if (status != CAIRO_STATUS_SUCCESS) throw std::bad_alloc();
      bitmapContext_.reset(cairo_create(surface.get()));
      bitmapSurface_ = std::move(surface);
    }
    return bitmapSurface_.get();
  }

  PangoFontMap* map_ = nullptr;
  PangoContext* context_ = nullptr;
  PangoAttrList* attributes_ = nullptr;
  CairoSurface scratchSurface_;
  CairoContext scratch_;
  std::string family_;
  std::vector<FontSlot> slots_;
  std::unordered_map<PangoFont*, uint32_t> index_;
  std::unordered_map<std::string, Metrics> metrics_;
  CairoSurface bitmapSurface_;
  CairoContext bitmapContext_;
  std::unordered_map<BitmapKey, GlyphBitmap, BitmapKeyHash> bitmaps_;
  size_t bitmapBytes_ = 0;

 public:
  // Shaped texts by family, paragraph mode and text.
  std::unordered_map<std::string, std::shared_ptr<const ShapedText>> kept;
  size_t keptBytes = 0;
};

// A bitmap drawn with its first dot at (x, y), which the caller has checked lies inside:
// dots of at least half coverage turn black on a bilevel raster; a gray one darkens by the
// coverage.
void Blit(const GlyphBitmap& b, int x, int y, const GlyphRaster& r) {
  const int shift = x & 7;
  for (int row = 0; row < b.height; ++row) {
    uint8_t* d = r.data + static_cast<size_t>(y + row) * r.stride;
    if (r.bilevel) {
      // Eight dots at a time, shifted into the two bytes they fall on; the second only when
      // inked, as it may lie past the row (its dots are then none of the glyph's).
      const uint8_t* bits = b.bits.data() + static_cast<size_t>(row) * b.bitStride;
      uint8_t* to = d + (x >> 3);
      for (int k = 0; k < b.bitStride; ++k) {
        if (!bits[k]) continue;
        to[k] |= static_cast<uint8_t>(bits[k] >> shift);
        if (const auto spill = static_cast<uint8_t>(bits[k] << (8 - shift)); shift && spill)
          to[k + 1] |= spill;
      }
    } else {
      const uint8_t* a = b.alpha.data() + static_cast<size_t>(row) * b.width;
      for (int c = 0; c < b.width; ++c)
        d[x + c] = std::min<uint8_t>(d[x + c], static_cast<uint8_t>(255 - a[c]));
    }
  }
}

bool Drawable(PangoGlyph g) {
  return g != PANGO_GLYPH_EMPTY && g != PANGO_GLYPH_INVALID_INPUT &&
         (g & PANGO_GLYPH_UNKNOWN_FLAG) == 0;
}

size_t Utf8Length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

void ShapeParagraph(ThreadFonts& fonts, std::string_view text, ShapedText& out) {
  ShapedParagraph p;
  p.firstGlyph = out.glyphs.size();
  // The character of every byte (text is valid UTF-8: the document parser checked it).
  std::vector<uint32_t> charOfByte(text.size() + 1);
  std::vector<size_t> charByte;
  for (size_t b = 0; b < text.size();) {
    const size_t n = std::min(Utf8Length(static_cast<unsigned char>(text[b])), text.size() - b);
    for (size_t k = 0; k < n; ++k) charOfByte[b + k] = static_cast<uint32_t>(charByte.size());
    charByte.push_back(b);
    b += n;
  }
  const size_t chars = charByte.size();
  charOfByte[text.size()] = static_cast<uint32_t>(chars);
  charByte.push_back(text.size());

  std::vector<PangoLogAttr> attrs(chars + 1);
  pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, nullptr, attrs.data(),
                      static_cast<int>(attrs.size()));
  p.breakBefore.resize(chars + 1);
  p.white.resize(chars);
  for (size_t i = 0; i <= chars; ++i) {
    p.breakBefore[i] = static_cast<uint8_t>((attrs[i].is_line_break ? kWordBreak : 0) |
                                            (attrs[i].is_char_break ? kCharBreak : 0));
    if (i < chars) p.white[i] = attrs[i].is_white;
  }

  p.charX.assign(chars + 1, NAN);
  p.clusterStart.assign(chars, 0);
  std::vector<uint32_t> glyphChar;
  double pen = 0;
  PangoGlyphString* shaped = pango_glyph_string_new();
  for (size_t first = 0; first < chars;) {
    size_t end = std::min(chars, first + kShapedPiece);
    // End a piece where characters may be parted, so that no cluster is cut.
    for (size_t back = end; end < chars && back > first + kShapedPiece / 2; --back)
      if (attrs[back].is_char_break) {
        end = back;
        break;
      }
    const char* piece = text.data() + charByte[first];
    const int length = static_cast<int>(charByte[end] - charByte[first]);
    GList* items = pango_itemize(fonts.Context(), piece, 0, length, fonts.NoAttributes(), nullptr);
    for (GList* l = items; l; l = l->next) {
      auto* item = static_cast<PangoItem*>(l->data);
      pango_shape_with_flags(piece + item->offset, item->length, piece, length, &item->analysis,
                             shaped, PANGO_SHAPE_NONE);
      const uint32_t slot = item->analysis.font ? fonts.Slot(item->analysis.font) : 0;
      for (int i = 0; i < shaped->num_glyphs; ++i) {
        const PangoGlyphInfo& g = shaped->glyphs[i];
        const size_t byte = charByte[first] + static_cast<size_t>(item->offset) +
                            static_cast<size_t>(shaped->log_clusters[i]);
        const uint32_t c = charOfByte[std::min(byte, text.size())];
        if (std::isnan(p.charX[c])) p.charX[c] = pen, p.clusterStart[c] = 1;
        if (Drawable(g.glyph) && item->analysis.font) {
          out.glyphs.push_back({g.glyph, slot,
                                pen + static_cast<double>(g.geometry.x_offset) / PANGO_SCALE,
                                static_cast<double>(g.geometry.y_offset) / PANGO_SCALE});
          glyphChar.push_back(c);
        }
        pen += static_cast<double>(g.geometry.width) / PANGO_SCALE;
      }
      pango_item_free(item);
    }
    g_list_free(items);
    first = end;
  }
  pango_glyph_string_free(shaped);

  p.charX[chars] = pen;
  for (size_t i = 0; i < chars; ++i)
    if (std::isnan(p.charX[i])) p.charX[i] = i ? p.charX[i - 1] : 0;
  p.endGlyph = out.glyphs.size();
  p.charGlyph.resize(chars + 1);
  size_t g = 0;
  for (size_t i = 0; i <= chars; ++i) {
    while (g < glyphChar.size() && glyphChar[g] < i) ++g;
    p.charGlyph[i] = static_cast<uint32_t>(p.firstGlyph + g);
  }
  out.paragraphs.push_back(std::move(p));
}

}  // namespace

double ShapedText::Width() const {
  double w = 0;
  for (const auto& p : paragraphs) w = std::max(w, p.charX.back());
  return w;
}

ShapedText Shape(std::string_view utf8, const std::string& family, bool paragraphs) {
  ThreadFonts& fonts = ThreadFonts::Get();
  ShapedText out;
  const auto& m = fonts.MetricsOf(family);
  out.ascent = m.ascent, out.descent = m.descent;
  fonts.SetFamily(family);
  size_t start = 0;
  while (true) {
    const size_t stop = paragraphs ? utf8.find_first_of("\r\n", start) : std::string_view::npos;
    ShapeParagraph(fonts, utf8.substr(start, stop == std::string_view::npos ? stop : stop - start),
                   out);
    if (stop == std::string_view::npos) break;
    start = stop + (utf8.compare(stop, 2, "\r\n") == 0 ? 2 : 1);
  }
  return out;
}

std::shared_ptr<const ShapedText> ShapeKept(std::string_view utf8, const std::string& family,
                                            bool paragraphs) {
  if (utf8.size() > kKeptTextBytes)
    return std::make_shared<const ShapedText>(Shape(utf8, family, paragraphs));
  ThreadFonts& fonts = ThreadFonts::Get();
  std::string key;
  key.reserve(family.size() + 2 + utf8.size());
  key.append(family).push_back(paragraphs ? '\1' : '\0');
  key.push_back('\0');
  key.append(utf8);
  if (auto found = fonts.kept.find(key); found != fonts.kept.end()) return found->second;
  auto text = std::make_shared<const ShapedText>(Shape(utf8, family, paragraphs));
  // What the text holds, roughly: its characters' and glyphs' entries and the key.
  const size_t bytes = key.size() * 2 + 128 + text->glyphs.size() * sizeof(ShapedGlyph) +
                       utf8.size() * 16 + text->paragraphs.size() * sizeof(ShapedParagraph);
  if (fonts.kept.size() >= kMostKeptTexts || fonts.keptBytes + bytes > kMostKeptTextBytes) {
    fonts.kept.clear();
    fonts.keptBytes = 0;
  }
  fonts.keptBytes += bytes;
  fonts.kept.emplace(std::move(key), text);
  return text;
}

std::vector<LineSpan> WholeParagraphs(const ShapedText& text) {
  std::vector<LineSpan> lines;
  for (size_t i = 0; i < text.paragraphs.size(); ++i) {
    const auto& p = text.paragraphs[i];
    lines.push_back({i, 0, p.Chars(), p.charX.back()});
  }
  return lines;
}

FittedText FitText(const ShapedText& text, double largest, double width, double height) {
  const double lineHeight = text.LineHeight();
  if (!(width > 0 && height > 0 && lineHeight > 0)) return {};
  constexpr double R = kReferenceSize, kMargin = 0.9999;  // against rounding at the edges
  FittedText fitted{.lines = WholeParagraphs(text)};
  const double single = kMargin * std::min({largest, width * R / std::max(text.Width(), 1e-9),
                                            height * R / (static_cast<double>(fitted.lines.size()) *
                                                          lineHeight)});
  fitted.size = single;
  if (single >= 0.7 * largest) return fitted;
  const auto fits = [&](double s) {
    std::vector<LineSpan> broken = BreakLines(text, width * R / s);
    double widest = 0;
    for (const auto& l : broken) widest = std::max(widest, l.width);
    const bool ok = widest * s / R <= width &&
                    static_cast<double>(broken.size()) * lineHeight * s / R <= height;
    return ok ? std::optional(std::move(broken)) : std::nullopt;
  };
  double lo = single, hi = largest;
  std::optional<std::vector<LineSpan>> best = fits(hi);
  if (best) {
    lo = hi;
  } else {
    while (hi / lo > 1.002) {
      const double mid = std::sqrt(lo * hi);
      if (auto broken = fits(mid))
        lo = mid, best = std::move(broken);
      else
        hi = mid;
    }
  }
  if (best && lo > single * 1.002) fitted = {lo, std::move(*best), true};
  return fitted;
}

double CellTextSize(const ShapedText& text, double largest, double cell, double height) {
  const ShapedParagraph& p = text.paragraphs.front();
  constexpr double R = kReferenceSize;
  const double advance = p.charX.back() / static_cast<double>(p.Chars()) * largest / R;
  return largest * std::min({1.0, 0.8 * cell / std::max(advance, 1e-6),
                             0.85 * height / std::max(text.LineHeight() * largest / R, 1e-6)});
}

std::vector<CellCluster> CellClusters(const ShapedParagraph& p, int digits, char alignment,
                                      double cell, double scale) {
  const size_t count = p.Chars();
  const int used = static_cast<int>(count);
  int cellIndex = alignment == 'R' ? digits - used : alignment == 'C' ? (digits - used) / 2 : 0;
  std::vector<CellCluster> clusters;
  for (size_t c = 0; c < count; ++c) {
    if (!p.clusterStart[c]) continue;
    size_t next = c + 1;
    while (next < count && !p.clusterStart[next]) ++next;
    const double width = (p.charX[next] - p.charX[c]) * scale;
    clusters.push_back({c, next, (cellIndex + 0.5) * cell - width / 2});
    ++cellIndex;
  }
  return clusters;
}

std::vector<LineSpan> BreakLines(const ShapedText& text, double width) {
  std::vector<LineSpan> lines;
  for (size_t pi = 0; pi < text.paragraphs.size(); ++pi) {
    const auto& p = text.paragraphs[pi];
    const size_t n = p.Chars();
    if (n == 0) lines.push_back({pi, 0, 0, 0});
    for (size_t start = 0; start < n;) {
      // The widths of the candidate lines [start, j) grow with j, so the scan stops at the
      // first that is too wide: every character is looked at about once.
      size_t word = 0, character = 0, lastInk = start;
      double wordWidth = 0, charWidth = 0;
      for (size_t j = start + 1; j <= n; ++j) {
        if (!p.white[j - 1]) lastInk = j;
        const uint8_t kind = j == n ? (kWordBreak | kCharBreak) : p.breakBefore[j];
        if (!kind) continue;
        const double w = p.charX[lastInk] - p.charX[start];
        if (w > width) {
          if (!character) character = j, charWidth = w;  // one cluster wider than the line
          break;
        }
        if (kind & kWordBreak) word = j, wordWidth = w;
        if (kind & kCharBreak) character = j, charWidth = w;
      }
      const size_t end = word ? word : character;
      lines.push_back({pi, start, end, word ? wordWidth : charWidth});
      start = end;
    }
  }
  return lines;
}

bool DrawGlyphs(cairo_t* cr, const ShapedText& text, const std::vector<PlacedGlyph>& glyphs,
                double size, const GlyphRaster* raster) {
  if (!(size > 1e-3) || glyphs.empty()) return false;  // smaller than any device dot
  ThreadFonts& fonts = ThreadFonts::Get();
  if (raster) {
    cairo_matrix_t base;
    cairo_get_matrix(cr, &base);
    const DotBounds in{std::max(0, raster->inside.x0), std::max(0, raster->inside.y0),
                       std::min(raster->width, raster->inside.x1),
                       std::min(raster->height, raster->inside.y1)};
    const auto antialias = static_cast<uint8_t>(cairo_get_antialias(cr));
    const double tolerance = cairo_get_tolerance(cr);
    bool outlines = false;
    for (const auto& pg : glyphs) {
      const ShapedGlyph& g = text.glyphs[pg.index];
      const GlyphOutline* outline = fonts.Outline(g.font, g.glyph);
      if (!outline) continue;
      const double k = size / fonts.At(g.font).upem;
      double dx = pg.x, dy = pg.y;
      cairo_matrix_transform_point(&base, &dx, &dy);
      if (in.x0 < in.x1 && in.y0 < in.y1 && std::fabs(dx) < 1e7 && std::fabs(dy) < 1e7) {
        const double sx = std::floor(dx * kPhases + 0.5), sy = std::floor(dy * kPhases + 0.5);
        const int ix = static_cast<int>(std::floor(sx / kPhases));
        const int iy = static_cast<int>(std::floor(sy / kPhases));
        // +0.0 makes a negative zero positive, so that equal keys hash alike.
        const BitmapKey key{g.font,
                            g.glyph,
                            base.xx * k + 0.0,
                            base.yx * k + 0.0,
                            -base.xy * k + 0.0,
                            -base.yy * k + 0.0,
                            static_cast<uint8_t>(sx - static_cast<double>(ix) * kPhases),
                            static_cast<uint8_t>(sy - static_cast<double>(iy) * kPhases),
                            antialias};
        if (const GlyphBitmap* b = fonts.Bitmap(key, *outline, tolerance)) {
          const int x = ix + b->left, y = iy + b->top;
          if (x >= in.x0 && y >= in.y0 && x + b->width <= in.x1 && y + b->height <= in.y1) {
            Blit(*b, x, y, *raster);
            continue;
          }
        }
      }
      cairo_matrix_t m = base;
      cairo_matrix_translate(&m, pg.x, pg.y);
      cairo_matrix_scale(&m, k, -k);
      cairo_set_matrix(cr, &m);
      cairo_append_path(cr, outline->path);
      outlines = true;
    }
    cairo_set_matrix(cr, &base);
    return outlines;
  }
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  std::vector<cairo_glyph_t> run;
  uint32_t font = UINT32_MAX;
  const auto flush = [&] {
    FontSlot& slot = fonts.At(font);
    if (!slot.face) slot.face = CairoFace(slot.font);
    if (slot.face && !run.empty()) {
      cairo_set_font_face(cr, slot.face);
      cairo_set_font_size(cr, size);
      cairo_show_glyphs(cr, run.data(), static_cast<int>(run.size()));
    }
    run.clear();
  };
  for (const auto& pg : glyphs) {
    const ShapedGlyph& g = text.glyphs[pg.index];
    if (g.font != font && !run.empty()) flush();
    font = g.font;
    run.push_back({g.glyph, pg.x, pg.y});
  }
  flush();
  cairo_set_font_face(cr, nullptr);  // the context keeps no scaled font beyond the lock
  return false;
}

std::unique_lock<std::mutex> LockCairoFonts() {
  return std::unique_lock<std::mutex>(cairoFonts);
}

}  // namespace morvapdoc
