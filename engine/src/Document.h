#pragma once
// The print document (prtXML) as the engine reads it: DOCUMENT with SHEET children holding
// DOCFIELD, CONSTANT and QR-CODE-XML elements.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvapdoc {

// A box in millimetres from the page's top left corner.
struct Box {
  double left = 0, top = 0, width = 0, height = 0;
};

// The longest text of one element, in UTF-8 bytes (1 MB).
constexpr size_t kFieldTextLimit = 1 << 20;

struct Element {
  enum class Kind { kField, kConstant, kQrCode };
  Kind kind = Kind::kField;
  bool printed = false;    // print present and not "0" (for QR-CODE-XML: absent counts too)
  bool inBarcode = false;  // incBarCode present and not "0"
  std::optional<Box> box;
  std::string text;  // UTF-8; for QR-CODE-XML the XML text of its child element; at most
                     // kFieldTextLimit bytes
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

// The attributes of DOCUMENT.
struct Document {
  std::string knd, version, md5, caption;
};

// What a first reading of the whole text finds: the document is sound, its attributes, the
// code of every sheet, and the sheets themselves when the text is small enough to keep them.
struct DocumentOutline {
  Document header;
  std::vector<std::string> codes;  // by sheet number - 1
  std::vector<Sheet> sheets;       // every sheet, or none when the text is large
  // The content of every sheet was read and found sound. A large plain text is outlined
  // without it: its sheets are checked as they are read (ReadSheets with checkAll).
  bool checked = true;
  int Count() const { return static_cast<int>(codes.size()); }
};

// Reads the print document (UTF-16, used in place) a sheet at a time. Fails with
// MORVAPDOC_E_DOCUMENT on text that is not a print document; a text that is not well-formed
// XML fails as such even when an earlier part of it is not a print document. A large text
// that is plainly well-formed is outlined without its sheets' content (checked false).
DocumentOutline ReadOutline(std::u16string_view text);
// The same, always with every sheet's content checked (fails on the first faulty sheet).
DocumentOutline CheckedOutline(std::u16string_view text);

// Reads the text again and calls visit(sheet) for each sheet of `numbers` (ascending, from
// 1), in document order; reading stops after the last of them, or with checkAll goes on to
// the end, reading every other sheet too so that a faulty one fails. The text must have
// passed ReadOutline.
void ReadSheets(std::u16string_view text, const std::vector<int>& numbers,
                const std::function<void(const Sheet&)>& visit, bool checkAll = false);

// Initialises libxml2 once per process before any thread parses.
void InitXmlParser();

// Reads a decimal number written with "." or ","; nullopt for anything else.
std::optional<double> ParseNumber(std::string text);

}  // namespace morvapdoc
