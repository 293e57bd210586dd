#pragma once
// Rendered sheets read back: the pages of a TIFF or PDF and the PDF417 each page carries in
// the box of the demonstration layout (left 10, top 8, 66 x 30 mm).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kavrinprt::test {

// A barcode box of a layout, millimetres; the default is the demonstration layout's.
struct BarcodeBox {
  double left = 10, top = 8, width = 66, height = 30;
};

// The PDF417 text in the layout's box of one grey page (the parts of a sequence joined in
// index order); "" when none is found.
std::string DecodeSheetBarcode(const uint8_t* grey, int width, int height, double xdpi,
                               double ydpi, const BarcodeBox& box = {});

// The PDF417 text of every page of a multi-page TIFF; empty when the file is no TIFF.
std::vector<std::string> DecodedBarcodes(const std::filesystem::path& tiff,
                                         const BarcodeBox& box = {});
// The same for a PDF given as bytes, its pages drawn at 200 dpi; empty when it is no PDF.
std::vector<std::string> DecodedPdfBarcodes(const std::string& pdf);

// Pages of a TIFF file (-1 when it is none) and of a PDF given as bytes (-1 likewise).
int TiffPageCount(const std::filesystem::path& tiff);
int PdfBytesPageCount(const std::string& pdf);
// A decoded sheet text with the document's identifiers in its head line (the md5 and the
// sheet's guid, new with every build) read as @ID@.
std::string BarcodeWithoutIds(const std::string& text);

}  // namespace kavrinprt::test
