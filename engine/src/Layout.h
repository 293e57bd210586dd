#pragma once
// The engine's page layout, the text of tag 50400: per sheet code the PDF417 box and fonts.
#include <map>
#include <optional>
#include <string>

#include "Document.h"

namespace morvapdoc {

struct SheetLayout {
  Box barcode;
  int columns = 0;  // 0: the engine chooses
  std::string textFont = "Liberation Sans";
  std::string cellFont = "Liberation Mono";
  double size = 10;      // points
  double cellSize = 14;  // points
};

class LayoutTable {
 public:
  // An empty text gives the built-in layout. Fails with MORVAPDOC_E_LAYOUT.
  static LayoutTable Parse(const std::string& xml);
  // The layout of a sheet code on a page of the given size in millimetres.
  SheetLayout For(const std::string& code, double pageWidthMm, double pageHeightMm) const;

 private:
  struct Entry {
    std::optional<Box> barcode;
    std::optional<int> columns;
    std::optional<std::string> textFont, cellFont;
    std::optional<double> size, cellSize;
  };
  static void Apply(const Entry& e, SheetLayout& layout);
  Entry default_;
  std::map<std::string, Entry> sheets_;
};

}  // namespace morvapdoc
