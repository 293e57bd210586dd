#pragma once
// The straightforward cairo + pango + zint pipeline, the reference the engine is measured
// against: a form page read with libtiff, every text a pango layout at a given size and
// place, every PDF417 symbol encoded by zint from its bytes and drawn as a 1-bit image of
// one pixel a module. It draws what it is told; choosing sizes and places is done before.
#include <cairo.h>
#include <pango/pangocairo.h>
#include <tiffio.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pipeline {

// A text drawn by one layout whose top left corner is at (x, y) points from the page's
// corner; size in points. A turned text: (x, y) in its own frame, turned `rotate` degrees
// counter-clockwise about (cx, cy) on the page.
struct Text {
  std::string font;
  double size = 10;
  double x = 0, y = 0;
  std::string text;  // UTF-8
  double rotate = 0, cx = 0, cy = 0;
  double width = 0;  // > 0: broken into lines of this width (points), at words where possible
};

// One PDF417 symbol: its bytes, zint's options and where it goes. x, y: the symbol's top left
// corner in dots (its quiet zone of two modules lies around it, drawn white).
struct Symbol {
  std::string bytes;
  int eci = 0, level = -1, columns = 0;
  int index = 0, count = 0;  // of a Macro PDF417 sequence; count 0 for a lone symbol
  std::string id;
  int rowModules = 3;
  int x = 0, y = 0, moduleX = 1, moduleY = 1;
  int modules = 0;  // > 0: the width in modules the engine drew, checked when encoding
};

// A dark rectangle in dots beside the symbols (the bars over a symbol's shoulder).
struct Bar {
  int x = 0, y = 0, width = 0, height = 0;
};

struct Sheet {
  int formPage = 1;  // of the form file, from 1
  std::vector<Text> texts;
  std::vector<Symbol> symbols;
  std::vector<Bar> bars;
};

// A form page as a cairo A1 surface (ink set), with its resolution.
struct Form {
  cairo_surface_t* surface = nullptr;
  double xdpi = 0, ydpi = 0;
  int width = 0, height = 0;
};
Form ReadForm(const std::string& path, int page);
void FreeForm(Form& form);
// A bilevel page to draw on that starts as a copy of the form.
cairo_surface_t* PageFrom(const Form& form);

// The byte with its bits in the other order (TIFF rows against cairo's A1 rows).
const uint8_t* BitReversal();

// An encoded symbol as a 1-bit image, one pixel a module and rowModules pixels a row.
struct SymbolBits {
  cairo_surface_t* bits = nullptr;
  int modules = 0, height = 0;
};
// Aborts when zint refuses the symbol or gives another width than `modules` asks.
SymbolBits Encode(const Symbol& symbol);

// Draws sheets onto a context whose user space is points from the page's top left corner.
class Painter {
 public:
  // `mono`: ink without smoothing (bilevel images).
  Painter(cairo_t* cr, bool mono);
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;
  // Draws on another context from now on (the next page of an image output).
  void Use(cairo_t* cr);
  // The form, then the sheet's texts and symbols.
  void Draw(const Sheet& sheet, const Form& form);
  // The texts and symbols alone (on a page that is already a copy of its form).
  void DrawOver(const Sheet& sheet, double xdpi, double ydpi);
  void DrawForm(const Form& form);
  void DrawText(const Text& text);
  void DrawSymbol(const Symbol& symbol, const SymbolBits& bits, double xdpi, double ydpi);

 private:
  cairo_t* cr_;
  bool mono_;
  PangoLayout* layout_;
  std::map<std::pair<std::string, double>, PangoFontDescription*> fonts_;
};

// The fields of a bilevel G4 page of `width` x `height` dots, one strip, ink black.
void SetG4PageFields(TIFF* out, int width, int height, double xdpi, double ydpi);

// Puts a file written under a staged name in place as the engine's output writer does it:
// syncs it (open as `fd`), renames it over `target` and syncs the folder. Aborts on a failure.
void SyncAndPutInPlace(int fd, const std::string& staged, const std::string& target);

// The description of a document's sheets as text, one item a line (see bench_describe).
std::string Describe(const std::string& formPath, const std::vector<Sheet>& sheets);
std::vector<Sheet> ReadDescription(const std::string& text, std::string& formPath);

}  // namespace pipeline
