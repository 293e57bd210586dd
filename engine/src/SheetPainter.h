#pragma once
// Draws what a sheet adds to its form (texts, QR codes, the PDF417 symbols) onto a cairo
// context whose user space is in points from the page's top left corner. The same code
// draws into the TIFF raster and into the PDF, so both place everything alike.
#include <cairo.h>

#include <string>
#include <vector>

#include "Barcode.h"
#include "CairoHolders.h"
#include "Document.h"
#include "Glyphs.h"
#include "Layout.h"

namespace morvapdoc {

// A rectangle in device dots that the painter may have inked.
struct DotRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// What is drawn on one sheet, prepared once (barcodes encoded, boxes checked) and drawn onto
// as many surfaces as needed.
struct SheetPlan {
  const Sheet* sheet = nullptr;
  SheetLayout layout;
  double xdpi = 0, ydpi = 0;
  std::vector<PlacedSymbol> symbols;  // PDF417 sequence and QR codes
  std::vector<DotRect> dirty;         // every box drawn into, clipped to the page
  std::vector<DotRect> cleared;       // symbol areas with their quiet zones, made white first
};

SheetPlan PlanSheet(const Document& doc, const Sheet& sheet, const SheetLayout& layout, double xdpi,
                    double ydpi, int pageWidth, int pageHeight);

// A new image surface; a size cairo cannot draw fails as an output error, its text after
// `what`.
CairoSurface DrawableSurface(cairo_format_t format, int width, int height,
                             const std::string& what = "");

// Draws the plan's cleared areas white and its symbols black. `cr` maps points to the
// device (for an image: scale dpi / 72).
void PaintSymbols(cairo_t* cr, const SheetPlan& plan);
// Draws the plan's texts in black: as text (PDF; the caller holds LockCairoFonts), or onto
// `raster` from glyph bitmaps, touching no process-wide state, so that threads rasterise
// sheets in parallel. There `cr` scales points to the raster's dots on an A8 coverage image
// of the same size, which receives the glyphs too large for a bitmap or cut by their box:
// true when it did (the caller composes it). `raster->inside` is set per box.
bool PaintTexts(cairo_t* cr, const SheetPlan& plan, const GlyphRaster* raster);

}  // namespace morvapdoc
