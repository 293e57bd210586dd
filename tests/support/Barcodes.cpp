/*
 * Reads rendered sheets back for the tests: TIFF pages through libtiff, PDF pages drawn by
 * poppler, both turned into 8-bit grey rows without padding. Both paths end in DecodeSheetBarcode,
 * which cuts the layout's box out of the page and has ZXing read the PDF417 symbols in it. Each
 * page adds one string in page order, so an empty string marks a page without a readable barcode,
 * while a document that cannot be opened gives an empty list.
 */
#include "support/Barcodes.h"

#include <tiffio.h>

#include <ZXing/ReadBarcode.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <map>
#include <memory>
#include <regex>

namespace kavrinprt::test {

namespace {

using TiffFile = std::unique_ptr<TIFF, void (*)(TIFF*)>;

TiffFile OpenTiff(const std::filesystem::path& path) {
  // This setting is global to libtiff and is not put back, so warnings stay off after the first
  // file opened here.
  TIFFSetWarningHandler(nullptr);
  return TiffFile(TIFFOpen(path.c_str(), "r"), TIFFClose);
}

// The loader wants a byte vector it may change, hence the copy. Bytes that are no PDF give a null
// pointer, which the callers test.
std::unique_ptr<poppler::document> LoadPdf(const std::string& pdf) {
  std::vector<char> bytes(pdf.begin(), pdf.end());
  return std::unique_ptr<poppler::document>(poppler::document::load_from_data(&bytes));
}

}  // namespace

std::string DecodeSheetBarcode(const uint8_t* grey, int width, int height, double xdpi,
                               double ydpi, const BarcodeBox& box) {
  // Millimetres to pixels, cut to whole numbers. The default box at 200 dpi spans x from 78 to 598
  // and y from 62 to 299; the right and bottom edges are also held within the page.
  const int x0 = int(box.left / 25.4 * xdpi), y0 = int(box.top / 25.4 * ydpi);
  const int x1 = std::min(width, int((box.left + box.width) / 25.4 * xdpi)),
            y1 = std::min(height, int((box.top + box.height) / 25.4 * ydpi));
  // A box that lies beyond the page leaves nothing to cut out; going on would give the crop a
  // wrong size.
  if (x1 <= x0 || y1 <= y0) return {};
  // The white border of 20 pixels gives the symbol a quiet zone even if it touches the edge of the
  // box. The default box at 200 dpi makes a crop of 560 x 277.
  const int margin = 20, cw = x1 - x0 + 2 * margin, ch = y1 - y0 + 2 * margin;
  std::vector<uint8_t> crop(size_t(cw) * ch, 255);
  for (int y = y0; y < y1; ++y)
    std::copy(grey + size_t(y) * width + x0, grey + size_t(y) * width + x1,
              crop.begin() + size_t(y - y0 + margin) * cw + margin);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::PDF417);
  hints.setTryHarder(true);
  hints.setTryRotate(false);
  hints.setMaxNumberOfSymbols(99);
  // The ordered map puts the parts in sequence whatever order they were found in. A symbol outside
  // a sequence has the index -1 and is filed under 0.
  std::map<int, std::string> parts;
  for (const auto& r : ZXing::ReadBarcodes({crop.data(), cw, ch, ZXing::ImageFormat::Lum}, hints))
    if (r.isValid()) parts[std::max(0, r.sequenceIndex())] = r.text();
  std::string text;
  for (const auto& [index, part] : parts) text += part;
  return text;
}

std::vector<std::string> DecodedBarcodes(const std::filesystem::path& tiff, const BarcodeBox& box) {
  std::vector<std::string> out;
  TiffFile t = OpenTiff(tiff);
  if (!t) return out;
  do {
    uint32_t w = 0, h = 0;
    // Used for a page that states no resolution, because TIFFGetField leaves the variable alone
    // when the tag is absent.
    float xres = 200, yres = 200;
    TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(t.get(), TIFFTAG_XRESOLUTION, &xres);
    TIFFGetField(t.get(), TIFFTAG_YRESOLUTION, &yres);
    std::vector<uint32_t> rgba(size_t(w) * h);
    // Top-left orientation is asked for because libtiff's plain RGBA call puts the bottom row
    // first. A page that cannot be read ends the loop, and the pages before it are still returned.
    if (!TIFFReadRGBAImageOriented(t.get(), w, h, rgba.data(), ORIENTATION_TOPLEFT, 0)) break;
    std::vector<uint8_t> grey(rgba.size());
    // One channel is enough: in black-and-white and grey pages red, green and blue are equal.
    for (size_t i = 0; i < rgba.size(); ++i) grey[i] = static_cast<uint8_t>(TIFFGetG(rgba[i]));
    out.push_back(DecodeSheetBarcode(grey.data(), int(w), int(h), xres, yres, box));
  } while (TIFFReadDirectory(t.get()));
  return out;
}

std::vector<std::string> DecodedPdfBarcodes(const std::string& pdf) {
  std::vector<std::string> out;
  auto doc = LoadPdf(pdf);
  if (!doc) return out;
  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_gray8);
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    poppler::image image = renderer.render_page(page.get(), 200, 200);
    const int w = image.width(), h = image.height(), stride = image.bytes_per_row();
    std::vector<uint8_t> grey(size_t(w) * h);
    // Copied row by row because a rendered row may be longer than its width in pixels, while the
    // decoder expects rows without gaps.
    for (int y = 0; y < h; ++y)
      std::copy_n(reinterpret_cast<const uint8_t*>(image.const_data()) + size_t(y) * stride, w,
                  grey.begin() + size_t(y) * w);
    out.push_back(DecodeSheetBarcode(grey.data(), w, h, 200, 200));
  }
  return out;
}

int TiffPageCount(const std::filesystem::path& tiff) {
  TiffFile t = OpenTiff(tiff);
  return t ? TIFFNumberOfDirectories(t.get()) : -1;
}

int PdfBytesPageCount(const std::string& pdf) {
  auto doc = LoadPdf(pdf);
  return doc ? doc->pages() : -1;
}

std::string BarcodeWithoutIds(const std::string& text) {
  // The closing bar is only looked at, not consumed, so it can open the next match: two
  // identifiers side by side, |id|id|, both become |@ID@|@ID@|.
  return std::regex_replace(text, std::regex(R"(\|[0-9A-F]{32}(?=\|))"), "|@ID@");
}

}  // namespace kavrinprt::test
