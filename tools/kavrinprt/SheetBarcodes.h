#pragma once
// The text layout the engine writes into every sheet's PDF417:
//   PRT1|<knd>|<version>|<md5>|<guid>|<code>|<pageNumber>|<n>
//   <value 1> ... <value n>        (one line each, joined by LF)
// with "\" as "\\", LF as "\n", CR as "\r" everywhere and "|" as "\|" in the header.
#include <libxml/tree.h>

#include <string>
#include <vector>

namespace kavrinprt {

struct SheetBarcode {
  std::string knd, version, md5, guid, code, pageNumber;
  std::vector<std::string> values;      // as printed, escapes undone
  std::vector<std::string> valueNames;  // what each value is, for messages (expected only)
};

// The text of `b` in the layout, byte for byte as the engine writes it.
std::string BarcodeLayoutText(const SheetBarcode& b);

// Reads a decoded symbol text. On a fault of the layout returns false with `fault` naming
// the first wrong part ("КНД «115100» не из 7 цифр").
bool ParseBarcodeText(const std::string& text, SheetBarcode& out, std::string& fault);

// The sheets of a print document as the engine reads them for their barcodes.
std::vector<SheetBarcode> ExpectedBarcodes(xmlDocPtr prtXml);

// The first part in which `read` differs from `expected`, as a message ("значение 3
// («ИННЮЛ»): «1» вместо «2»"); empty when they agree.
std::string FirstDifference(const SheetBarcode& read, const SheetBarcode& expected);

}  // namespace kavrinprt
