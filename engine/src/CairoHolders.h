#pragma once
// Owners of cairo objects, so that no context, surface or pattern outlives a failure.
#include <cairo.h>

#include <memory>
#include <new>

namespace morvapdoc {

struct CairoRelease {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
using CairoContext = std::unique_ptr<cairo_t, CairoRelease>;
using CairoSurface = std::unique_ptr<cairo_surface_t, CairoRelease>;
using CairoPattern = std::unique_ptr<cairo_pattern_t, CairoRelease>;

// A new image surface, checked before its data is touched: out of memory raises bad_alloc;
// any other failure (a size cairo cannot draw) is returned as the status.
inline CairoSurface ImageSurface(cairo_format_t format, int width, int height,
                                 cairo_status_t* status) {
  CairoSurface s(cairo_image_surface_create(format, width, height));
  *status = cairo_surface_status(s.get());
  if (*status == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
  return s;
}

}  // namespace morvapdoc
