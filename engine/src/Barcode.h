#pragma once
// Barcodes of a sheet: the PDF417 text layout, the symbols zint encodes and their placement
// on a whole-dot grid inside their boxes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Document.h"

namespace morvapdoc {

// The documented text of a sheet's PDF417 symbol (UTF-8).
std::string BarcodeText(const Document& doc, const Sheet& sheet);

// One encoded symbol placed on the page: `modules` is rows x columns, 1 = dark; each row is
// `rowHeight` modules high; the symbol's top left corner and the module are in device dots.
// A symbol set lower than its left neighbour has a shoulder: the band above its top quiet
// zone, up to the level of the sequence's top, `shoulder` dots high (0: none), drawn as
// ShoulderBars.
struct PlacedSymbol {
  int rows = 0, columns = 0, rowHeight = 1;
  std::vector<uint8_t> modules;
  int x = 0, y = 0;  // dots from the page's top left corner
  int moduleX = 1, moduleY = 1;
  int shoulder = 0;
};

// A dark rectangle in device dots.
struct DarkBar {
  int x = 0, y = 0, width = 0, height = 0;
};

// The shoulder's bars: 2 modules wide and 2 apart over the symbol's width, from the
// shoulder's top down to 2 modules above the symbol's quiet zone.
// A reader's local threshold turns a plain white (or black) band of that size into specks
// under scanner noise, where it then finds false start patterns and stops looking for the
// symbols below; bars keep every part of the band near an edge.
std::vector<DarkBar> ShoulderBars(const PlacedSymbol& s);

// The smallest module in dots for a resolution: round(dpi / 100), at least 1 (0.254 mm at 200
// and 300 dpi); where the box has room the symbol takes a larger one, up to 0.4 mm.
int ModuleDots(double dpi);

// The codewords the shape search counts for one part of a sequence (`index` of `count`;
// count 1: a single symbol), in `eci`: its data with the Macro control block, as a level-0
// symbol of the fewest columns within 90 rows holds them with its pads, so that a shape
// computed from them always holds the part; -1 when no symbol holds it.
int PartCodewords(std::string_view bytes, int eci, int index, int count,
                  const std::string& sequenceId);

// The PDF417 symbol (or the Macro PDF417 sequence) of `text` inside `box` (mm) on a page of
// the given resolution. `sequenceId` distinguishes the sequences of different sheets.
// Fails with MORVAPDOC_E_FIT when no sequence fits the box.
std::vector<PlacedSymbol> PlacePdf417(const std::string& text, const Box& box, double xdpi,
                                      double ydpi, int columns, const std::string& sequenceId,
                                      const std::string& where);

// A QR code (level M, UTF-8, ECI 26) of `text` centred in `box`.
PlacedSymbol PlaceQrCode(const std::string& text, const Box& box, double xdpi, double ydpi,
                         const std::string& where);

// A numeric structured-append id for a sheet (triplets below 900), from its identifiers.
std::string SequenceId(const std::string& md5, const std::string& guid, int sheet);

// windows-1251 bytes of a UTF-8 text, or false when a character is outside the code page.
bool ToWindows1251(const std::string& utf8, std::string& out);

}  // namespace morvapdoc
