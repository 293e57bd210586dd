#pragma once
// Small TIFF files made by the tests with libtiff: one page per entry, each page filled with
// one grey level, at its own resolution, compressed as the engine compresses its pages.
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace kavrinprt::test {

struct TiffPage {
  int width = 0;
  int height = 0;
  float xdpi = 300;
  float ydpi = 300;
  unsigned char grey = 0;  // 0 black ... 255 white
  bool bilevel = false;    // one bit a pixel (then grey 0 is black, else white)
};

// Writes the pages as one multi-page TIFF file; fails the current test on error.
void WriteTiff(const std::filesystem::path& file, const std::vector<TiffPage>& pages);

}  // namespace kavrinprt::test
