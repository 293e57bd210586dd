// Glyphs drawn from the thread's cache of bitmaps against the same glyphs filled from their
// outlines: at positions on the quarter-dot grid the two give the same dots, whatever the
// size, rotation, resolution, antialiasing or clip, and after the cache has started again.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Glyphs.h"

using namespace morvapdoc;

namespace {

constexpr int kSide = 1400;  // dots

struct Case {
  std::string name, family;
  double size, degrees, dpi;
  cairo_antialias_t antialias;
  bool clipped;  // a clip cuts through the run
};

struct GlyphRun {
  ShapedText text;
  std::vector<PlacedGlyph> glyphs;
};

// The text's glyphs along a line from the origin, a point apart so that none overlaps
// another, each origin moved onto the quarter-dot grid of the device.
GlyphRun PlaceOnGrid(const std::string& utf8, const std::string& family, double size,
                const cairo_matrix_t& toDevice) {
  GlyphRun run{Shape(utf8, family, false), {}};
  cairo_matrix_t toUser = toDevice;
  EXPECT_EQ(cairo_matrix_invert(&toUser), CAIRO_STATUS_SUCCESS);
  const double k = size / kReferenceSize;
  for (size_t i = 0; i < run.text.glyphs.size(); ++i) {
    double x = run.text.glyphs[i].x * k + static_cast<double>(i);
    double y = run.text.glyphs[i].y * k;
    cairo_matrix_transform_point(&toDevice, &x, &y);
    x = std::round(x * 4) / 4, y = std::round(y * 4) / 4;
    cairo_matrix_transform_point(&toUser, &x, &y);
    run.glyphs.push_back({i, x, y});
  }
  return run;
}

// The run's coverage of each dot (0..255): drawn from bitmaps onto a page raster (bilevel
// without antialiasing, else gray) where `bitmaps`, the rest filled from outlines on an A8
// image beside it, as a sheet is composed.
std::vector<uint8_t> Draw(const GlyphRun& run, const Case& c, const cairo_matrix_t& toDevice,
                          bool bitmaps, bool* outlinesLeft = nullptr) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kSide, kSide);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, c.antialias);
  cairo_set_tolerance(cr, 0.25);
  const bool bilevel = c.antialias == CAIRO_ANTIALIAS_NONE;
  GlyphRaster page{nullptr, bilevel ? (kSide + 7) / 8 : kSide, kSide, kSide, bilevel,
                   {0, 0, kSide, kSide}};
  std::vector<uint8_t> pixels(size_t(page.stride) * kSide, bilevel ? 0 : 255);
  page.data = pixels.data();
  if (c.clipped) {
    // Through the run, off the dot grid.
    cairo_rectangle(cr, 600.3, 0, 300.6, kSide);
    cairo_clip(cr);
    page.inside = {601, 0, 900, kSide};
  }
  if (!bitmaps) page.inside = {};
  cairo_set_matrix(cr, &toDevice);
  const bool left = DrawGlyphs(cr, run.text, run.glyphs, c.size, &page);
  if (outlinesLeft) *outlinesLeft = left;
  cairo_fill(cr);
  cairo_surface_flush(surface);
  std::vector<uint8_t> dots(size_t(kSide) * kSide);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const uint8_t* row = pixels.data() + size_t(y) * page.stride;
      const int onPage = bilevel ? (row[x / 8] & (0x80 >> (x % 8)) ? 255 : 0) : 255 - row[x];
      int filled = data[size_t(y) * stride + x];
      if (bilevel) filled = filled >= 128 ? 255 : 0;
      dots[size_t(y) * kSide + x] = uint8_t(std::max(onPage, filled));
    }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return dots;
}

// Points to dots, the origin at the middle of the image, turned by the case's angle.
cairo_matrix_t ToDevice(const Case& c) {
  cairo_matrix_t m;
  cairo_matrix_init_translate(&m, kSide / 2.0 + 0.3, kSide / 2.0 + 0.6);
  cairo_matrix_scale(&m, c.dpi / 72, c.dpi / 72);
  cairo_matrix_rotate(&m, -c.degrees * M_PI / 180);
  return m;
}

void ExpectSameDots(const Case& c) {
  SCOPED_TRACE(c.name);
  const cairo_matrix_t toDevice = ToDevice(c);
  const GlyphRun run = PlaceOnGrid("Сумма 12 ЖЩ gÅ", c.family, c.size, toDevice);
  ASSERT_FALSE(run.glyphs.empty());
  bool outlinesLeft = true;
  const auto fromBitmaps = Draw(run, c, toDevice, true, &outlinesLeft);
  const auto fromOutlines = Draw(run, c, toDevice, false);
  int ink = 0, differ = 0, most = 0;
  for (size_t i = 0; i < fromOutlines.size(); ++i) {
    ink += fromOutlines[i] != 0, differ += fromBitmaps[i] != fromOutlines[i];
    most = std::max(most, std::abs(int(fromBitmaps[i]) - int(fromOutlines[i])));
  }
  EXPECT_GT(ink, 100);
  if (c.antialias == CAIRO_ANTIALIAS_NONE) {
    // Only where an edge meets a dot's centre to within the rounding of coordinates to
    // 1/256 dot (a glyph one dot off would differ in a tenth of its dots).
    EXPECT_LE(differ * 200, ink) << differ << " of " << ink << " inked dots differ";
  } else {
    // cairo's own coverage of a dot varies as much with what else its row of dots holds.
    EXPECT_LE(most, 32) << differ << " of " << ink << " inked dots differ";
  }
  // Small glyphs wholly inside come from bitmaps alone; large or cut ones from outlines.
  EXPECT_EQ(outlinesLeft, c.clipped || c.size * c.dpi / 72 > 200);
}

TEST(GlyphBitmaps, GiveTheDotsOfTheirOutlines) {
  const std::vector<Case> cases = {
      {"text size, 200 dpi", "Liberation Sans", 9.36, 0, 200, CAIRO_ANTIALIAS_NONE, false},
      {"comb cells", "Liberation Mono", 9.92, 0, 200, CAIRO_ANTIALIAS_NONE, false},
      {"a quarter turn", "Liberation Sans", 11, 90, 200, CAIRO_ANTIALIAS_NONE, false},
      {"an odd angle, 300 dpi", "Liberation Sans", 14, 33, 300, CAIRO_ANTIALIAS_NONE, false},
      {"upside down", "Liberation Mono", 7, 180, 600, CAIRO_ANTIALIAS_NONE, false},
      {"gray page", "Liberation Sans", 10, 0, 300, CAIRO_ANTIALIAS_DEFAULT, false},
      {"gray page, an odd angle", "Liberation Sans", 12, -17, 300, CAIRO_ANTIALIAS_DEFAULT, false},
      {"clipped", "Liberation Sans", 20, 0, 200, CAIRO_ANTIALIAS_NONE, true},
      {"clipped gray page", "Liberation Sans", 20, 0, 200, CAIRO_ANTIALIAS_DEFAULT, true},
      {"larger than a bitmap", "Liberation Sans", 150, 0, 200, CAIRO_ANTIALIAS_NONE, false},
  };
  for (const auto& c : cases) ExpectSameDots(c);
}

TEST(GlyphBitmaps, TheCacheStartsAgainWhenFullAndStillDrawsTheSame) {
  // 1500 sizes of 14 glyphs: more bitmaps than a thread keeps.
  Case c{"many sizes", "Liberation Sans", 6, 0, 200, CAIRO_ANTIALIAS_NONE, false};
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(surface);
  std::vector<uint8_t> pixels(size_t(kSide) * kSide);
  const GlyphRaster page{pixels.data(), kSide, kSide, kSide, false, {0, 0, kSide, kSide}};
  for (int i = 0; i < 1500; ++i) {
    c.size = 6 + i * 0.003;
    const cairo_matrix_t toDevice = ToDevice(c);
    const GlyphRun run = PlaceOnGrid("Сумма 12 ЖЩ gÅ", c.family, c.size, toDevice);
    cairo_set_matrix(cr, &toDevice);
    EXPECT_FALSE(DrawGlyphs(cr, run.text, run.glyphs, c.size, &page));
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  c.size = 9.36;
  ExpectSameDots(c);
}

}  // namespace
