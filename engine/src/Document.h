#pragma once
// The print document (prtXML) as the engine reads it: DOCUMENT with SHEET children holding
// DOCFIELD, CONSTANT and QR-CODE-XML elements.
#include <optional>
#include <string>
#include <vector>

namespace morvapdoc {

// A box in millimetres from the page's top left corner.
struct Box {
  double left = 0, top = 0, width = 0, height = 0;
};

struct Element {
  enum class Kind { kField, kConstant, kQrCode };
  Kind kind = Kind::kField;
  bool printed = false;    // print present and not "0" (for QR-CODE-XML: absent counts too)
  bool inBarcode = false;  // incBarCode present and not "0"
  std::optional<Box> box;
  std::string text;  // UTF-8; for QR-CODE-XML the XML text of its child element
  char alignment = 'L';
  double rotate = 0;  // degrees, counter-clockwise on the sheet
  int digits = 0;
  std::string name;  // how messages name the element: its code, code2 or position
};

struct Sheet {
  int number = 0;  // position in the document, from 1
  std::string code, guid, pageNumber;
  std::vector<Element> elements;
};

struct Document {
  std::string knd, version, md5, caption;
  std::vector<Sheet> sheets;
};

// Parses prtXML (UTF-8). Fails with MORVAPDOC_E_DOCUMENT on text that is not a print document.
Document ParseDocument(const std::string& xml);

// Initialises libxml2 once per process before any thread parses.
void InitXmlParser();

// Reads a decimal number written with "." or ","; nullopt for anything else.
std::optional<double> ParseNumber(std::string text);

}  // namespace morvapdoc
