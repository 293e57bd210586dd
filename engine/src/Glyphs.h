#pragma once
// Texts shaped once at a reference size, then broken into lines and drawn at any size.
//
// cairo 1.16 keeps the glyphs of all scaled fonts in one process-wide cache; when it is full,
// a thread adding glyphs evicts those of another font while holding the cache's lock, and
// another thread releasing or drawing with that font takes the two locks in the other order.
// Under load that deadlocks or trips cairo's assertions, and it aborts or hangs the host. So
// texts are never measured or rasterised through cairo's fonts: each thread shapes with its
// own pango FreeType font map (HarfBuzz positions, no hinting), rasterises the glyph outlines
// it takes from HarfBuzz itself and keeps outlines and bitmaps per thread, and only PDF text,
// which must stay text, goes through cairo's fonts, under one process-wide lock
// (LockCairoFonts).
//
// Glyph positions scale exactly with the size, so a text is shaped once and every size tried
// while fitting it costs arithmetic, not another layout.
#include <cairo.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace morvapdoc {

// Sizes are in points; shaped lengths are in points at this size.
constexpr double kReferenceSize = 128;

struct ShapedGlyph {
  uint32_t glyph = 0;
  uint32_t font = 0;  // the thread's font slot
  double x = 0;       // from the start of its paragraph
  double y = 0;       // offset from the baseline, down
};

// One paragraph (a line of the text as given): per character, where it starts and where a
// line may be broken before it.
struct ShapedParagraph {
  size_t firstGlyph = 0, endGlyph = 0;
  std::vector<double> charX;          // size chars + 1; the last is the paragraph's width
  std::vector<uint32_t> charGlyph;    // size chars + 1: the first glyph of each character
  std::vector<uint8_t> breakBefore;   // size chars + 1: kWordBreak | kCharBreak
  std::vector<uint8_t> white;         // size chars
  std::vector<uint8_t> clusterStart;  // size chars: the character begins a glyph cluster
  size_t Chars() const { return white.size(); }
};
constexpr uint8_t kWordBreak = 1, kCharBreak = 2;

struct ShapedText {
  std::vector<ShapedGlyph> glyphs;
  std::vector<ShapedParagraph> paragraphs;
  double ascent = 0, descent = 0;  // of the text's fonts, at the reference size
  double LineHeight() const { return ascent + descent; }
  double Width() const;  // of the widest paragraph, unbroken
};

// Shapes `utf8` in the font family at the reference size. With `paragraphs`, line breaks
// (\n, \r\n, \r) start new paragraphs; without, the text is one paragraph.
ShapedText Shape(std::string_view utf8, const std::string& family, bool paragraphs);
// The same, kept per thread for short texts met again (sheets repeat many values): shaped
// once while kept. The cache is bounded (see Glyphs.cpp).
std::shared_ptr<const ShapedText> ShapeKept(std::string_view utf8, const std::string& family,
                                            bool paragraphs);

// A line of a paragraph: characters [begin, end), trailing white space not counted in width.
struct LineSpan {
  size_t paragraph = 0, begin = 0, end = 0;
  double width = 0;  // at the reference size
};
// Breaks every paragraph into lines at most `width` long (reference size), at word
// boundaries where possible, else between characters. A cluster wider than the width gets a
// line of its own (which is then wider).
std::vector<LineSpan> BreakLines(const ShapedText& text, double width);
// The paragraphs unbroken, one line each.
std::vector<LineSpan> WholeParagraphs(const ShapedText& text);

// A free text fitted to a box of `width` x `height` points, at most `largest` points high:
// shrunk until its paragraphs fit unbroken, or, when that makes it small (below 0.7 of
// `largest`), broken into lines at the largest size at which they fit, if that is larger.
// Fitting is monotonic in the size (a smaller text breaks into no more lines), so the size is
// found by bisection, each probe one pass of line breaking. No lines when nothing fits.
struct FittedText {
  double size = 0;
  std::vector<LineSpan> lines;
  bool wrapped = false;
};
FittedText FitText(const ShapedText& text, double largest, double width, double height);

// The size of a comb field's characters, at most `largest` points: one character a cell of
// `cell` x `height` points.
double CellTextSize(const ShapedText& text, double largest, double cell, double height);
// A comb field's glyph clusters, one a cell of `cell` points from the side the field is
// aligned to ('R' right, 'C' centred, else left): the characters [begin, end) and the
// cluster's left edge from the box's left side, drawn at `scale` times the reference size.
struct CellCluster {
  size_t begin = 0, end = 0;
  double left = 0;
};
std::vector<CellCluster> CellClusters(const ShapedParagraph& p, int digits, char alignment,
                                      double cell, double scale);

// A glyph to draw: its index in the shaped text and its origin in user space.
struct PlacedGlyph {
  size_t index = 0;
  double x = 0, y = 0;
};

// Device dots [x0, x1) x [y0, y1).
struct DotBounds {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// A page raster: a bit a dot, MSB first, 1 = black (bilevel), or a byte a dot, 0 = black.
// Glyphs are drawn only onto the dots `inside` (those lying wholly inside the clip).
struct GlyphRaster {
  uint8_t* data = nullptr;
  int stride = 0, width = 0, height = 0;
  bool bilevel = true;
  DotBounds inside;
};

// Draws the glyphs at `size`. Without `raster`, as text, which needs LockCairoFonts held
// (PDF). With it, a glyph whose bitmap lies inside is drawn straight onto the raster from
// the thread's cache of rasterised glyphs, placed to a quarter of a dot; any other glyph is
// added to the context's current path as its outline, for the caller to fill on a coverage
// image and compose (so that the clip still cuts it): true when there is such a glyph. The
// context's antialiasing and tolerance rasterise the bitmaps. Neither way touches
// process-wide state.
bool DrawGlyphs(cairo_t* cr, const ShapedText& text, const std::vector<PlacedGlyph>& glyphs,
                double size, const GlyphRaster* raster);

// Held around everything that touches cairo's fonts: PDF pages with text, the PDF surface's
// finishing and destruction (it embeds the fonts then).
std::unique_lock<std::mutex> LockCairoFonts();

}  // namespace morvapdoc
