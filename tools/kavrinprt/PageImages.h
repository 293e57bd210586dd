#pragma once
// The pages of a printed or scanned document as 8-bit gray images, for reading barcodes:
// every page of a TIFF, a PDF rasterised at 300 dpi, a PNG or a JPEG scan.
#include <cstdint>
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

// The resolution PDF pages are rasterised at.
constexpr double kPdfDpi = 300;

// The file's pages, in order; its kind comes from its first bytes. Raises PageReadError.
std::vector<GrayImage> LoadPages(const std::string& path);

}  // namespace kavrinprt
