#pragma once
// The pages of a printed or scanned document as 8-bit gray images, for reading barcodes:
// every page of a TIFF, a PDF rasterised at 300 dpi, a PNG or a JPEG scan.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavrinprt {

struct GrayImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // rows top to bottom, 0 black, 255 white, no padding
};

// Why a file cannot be read as pages, in words for the user.
struct PageReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The resolution PDF pages are rasterised at (less for a page too large for kMaxPixels).
constexpr double kPdfDpi = 300;

// The most pixels a page may have: an A3 sheet at 600 dpi. A larger page is refused, so that
// a small hostile file cannot ask for an unbounded image.
constexpr uint64_t kMaxPixels = 80'000'000;

// Hands the file's pages to `page` one at a time, in order, so that only one page is held
// at once; the file's kind comes from its first bytes. Raises PageReadError.
void ReadPages(const std::string& path, const std::function<void(GrayImage&&)>& page);

}  // namespace kavrinprt
