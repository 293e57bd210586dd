#pragma once
// Print documents, templates and barcode decoding for the rendering tests.
#include <string>
#include <vector>

#include "EngineFixture.h"

namespace enginetest {

struct Field {
  std::string value;
  double left, top, width, height;
  std::string extra;  // further attributes, e.g. digits="10" alignmentH="R"
  bool printed = true;
  bool inBarcode = true;
  std::string tag = "DOCFIELD";
};

struct SheetSpec {
  std::string code;
  std::string guid;
  std::vector<Field> fields;
  std::string inner;  // further raw XML inside the SHEET
};

std::string XmlEscape(const std::string& text);
std::string MakeDocument(const std::vector<SheetSpec>& sheets,
                         const std::string& caption = "Декларация",
                         const std::string& knd = "1151001");

// A two-page A4 template at `dpi` (sheet codes 11510011 and 11510012) with a layout text that
// puts the PDF417 at left 10, top 250, 120 x 40 mm.
std::filesystem::path WriteFormTemplate(const std::filesystem::path& dir, double dpi = 200,
                                        bool bilevel = true, const std::string& layout = "");

struct Decoded {
  std::string text;
  std::string bytesEci;  // the ECI protocol form: "]L2", ECI designators, raw bytes
  bool hasEci = false;
  int sequenceIndex = -1, sequenceSize = -1;
  std::string sequenceId;
};
// Every PDF417 (or QR) symbol on a page, in the given millimetre area.
std::vector<Decoded> DecodeSymbols(const Raster& page, double left, double top, double width,
                                   double height, bool qr = false);

// Renders with the template open; returns the engine's result.
int32_t Render(const std::filesystem::path& templ, const std::string& xml,
               const std::filesystem::path& target, const std::string& pages = "");

std::vector<std::string> FolderEntries(const std::filesystem::path& dir);
std::string RunCommand(const std::string& command);  // standard output of a shell command

}  // namespace enginetest
