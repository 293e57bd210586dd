#pragma once
// Helpers for the engine tests: template files made with libtiff, the engine's error state
// as UTF-8, decoded output pages.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "MORVAPDOCh.h"
#include "support/CupsServer.h"

namespace enginetest {

std::u16string U16(const std::string& utf8);
std::string U8(const std::u16string& text);

struct TemplatePage {
  std::string code;
  int width = 1654;  // A4 at 200 dpi
  int height = 2339;
  double dpi = 200;
  bool bilevel = true;
  bool inverted = false;  // the other photometric: MINISBLACK bilevel, MINISWHITE gray
  bool rgb = false;       // 8-bit RGB instead (read by the engine through libtiff's RGBA path)
  // Draws the form: called with (x, y) for each pixel, true for black. Null: a frame only.
  std::function<bool(int, int)> ink;
  std::map<int, std::string> tags;  // private tag texts of this page (UTF-8)
};

void WriteTemplate(const std::filesystem::path& path, const std::vector<TemplatePage>& pages);

// Splits a text across pages at a per-page limit in UTF-16 units, as template authors do.
std::vector<std::string> SplitText(const std::string& utf8, size_t limit);

// The thread's engine error: number and message; clears it.
struct EngineError {
  int32_t number = 0;
  std::string message;
};
EngineError TakeError();

// A decoded output page: 8-bit gray, 0 = black.
struct Raster {
  int width = 0, height = 0;
  double xdpi = 0, ydpi = 0;
  uint16_t compression = 0, bitsPerSample = 0;
  std::string pageName;
  std::vector<uint8_t> gray;
  int Ink(double leftMm, double topMm, double widthMm, double heightMm) const;  // black pixels
};
std::vector<Raster> ReadTiffPages(const std::filesystem::path& path);

// A fresh folder under the build's temporary area, removed by the destructor.
// The tests' temporary folder (tests/support).
using TempDir = kavrinprt::test::TempDir;

}  // namespace enginetest
