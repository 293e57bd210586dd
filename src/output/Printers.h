#pragma once
// Printing and TIFF output of a finished print document through the rendering engine, and
// the list of installed printers (CUPS destinations).
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kavrinprt {

class XmlDocument;

struct PrinterEntry {
  bool IsDefault = false;
  std::u16string Name;
};

// The CUPS destinations (printers and classes) in CUPS's order, the user's default marked.
// No printers gives an empty list; an unreachable print server raises.
std::vector<PrinterEntry> GetPrinterList();

// The print document: its prtXML text, or a document object whose XML text is used.
// A null document object raises 0x80040001 "Ошибка в параметре xmlPrtXMLorstrPrtXML".
using PrtDocument = std::variant<std::u16string_view, const XmlDocument*>;

// Prints `pages` (page-list syntax, passed on unchanged; empty: all) of the document on its
// template in `copies` copies on `printer` (empty: the default printer).
void PrintToPrinter(const PrtDocument& document, int32_t copies, const std::u16string& pages,
                    const std::u16string& templatePath, const std::u16string& printer,
                    bool showProgress, int64_t ownerWindow);

// Renders `pages` of the document into `targetPath`: a file gets the listed sheets as one
// multi-page TIFF, an existing folder one file per sheet.
void PrintToTiff(const PrtDocument& document, const std::u16string& pages,
                 const std::u16string& templatePath, const std::u16string& targetPath,
                 bool showProgress);

}  // namespace kavrinprt
