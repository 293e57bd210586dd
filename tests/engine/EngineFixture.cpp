/*
 * Builds multi-page TIFF templates from page descriptions, turns TIFF pages back into 8-bit gray
 * for ink counts, and carries text between UTF-8 in the tests and UTF-16 at the engine's
 * interface. WriteTemplate chooses which stored value means black, and ReadTiffPages resolves that
 * choice again, so callers deal in ink whichever photometric a page has. SplitText and TakeError
 * both rely on the U16 and U8 pair. A file that cannot be opened, or a row that cannot be read or
 * written, ends in std::runtime_error.
 */
#include "EngineFixture.h"

#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>

namespace enginetest {

// The lead byte gives the payload bits and the number of continuation bytes, each of which adds
// six bits. D0 96 starts as 0x10 and becomes 0x10 << 6 | 0x16 = 0x416, one unit.
std::u16string U16(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char b = utf8[i];
    char32_t c;
    int n;
    if (b < 0x80)
      c = b, n = 0;
    else if ((b & 0xE0) == 0xC0)
      c = b & 0x1F, n = 1;
    else if ((b & 0xF0) == 0xE0)
      c = b & 0x0F, n = 2;
    else
      c = b & 0x07, n = 3;
    ++i;
    for (int k = 0; k < n && i < utf8.size(); ++k) c = (c << 6) | (utf8[i++] & 0x3F);
    // Beyond 16 bits a surrogate pair is needed: 0x1F600 leaves 0xF600, whose upper ten bits give
    // D83D and lower ten DE00.
    if (c >= 0x10000) {
      out += char16_t(0xD800 + ((c - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

std::string U8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // Joins a pair, consuming the second unit through ++i: D83D DE00 gives 0x10000 + 0xF400 +
    // 0x200 = 0x1F600. A high surrogate that ends the text goes out alone in three bytes, which
    // U16 reads back as the same unit.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size())
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The limit must be above zero, as the loop advances by it. Ten units at a limit of 4 give pieces
// of 4, 4 and 2. A pair cut by the limit leaves one half in each piece.
std::vector<std::string> SplitText(const std::string& utf8, size_t limit) {
  const std::u16string all = U16(utf8);
  std::vector<std::string> pieces;
  for (size_t at = 0; at < all.size(); at += limit) pieces.push_back(U8(all.substr(at, limit)));
  // Empty text still yields one empty piece, so callers can count on a first element.
  if (pieces.empty()) pieces.emplace_back();
  return pieces;
}

void WriteTemplate(const std::filesystem::path& path, const std::vector<TemplatePage>& pages) {
  RegisterTagsMORVAPDOC();
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) throw std::runtime_error("cannot write " + path.string());
  for (const auto& page : pages) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(page.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(page.height));
    // RGB wins over bilevel, which is true by default.
    const bool bilevel = page.bilevel && !page.rgb;
    // Sample values of black and white as stored.
    const uint8_t black =
        bilevel ? (page.inverted ? 0 : 1) : (page.inverted && !page.rgb ? 255 : 0);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(page.rgb ? 3 : 1));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bilevel ? 1 : 8));
    // Has to agree with the black value above: plain bilevel stores black as 1 under MINISWHITE,
    // inverted bilevel as 0 under MINISBLACK, plain gray as 0 under MINISBLACK and inverted gray
    // as 255 under MINISWHITE.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 page.rgb                     ? PHOTOMETRIC_RGB
                 : (bilevel != page.inverted) ? PHOTOMETRIC_MINISWHITE
                                              : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, bilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(page.height));
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(page.dpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(page.dpi));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    if (!page.code.empty()) TIFFSetField(tif, TIFFTAG_PAGENAME, page.code.c_str());
    // libtiff accepts only tags it has definitions for, hence the registration at the top.
    for (const auto& [tag, text] : page.tags) TIFFSetField(tif, tag, text.c_str());
    const int spp = page.rgb ? 3 : 1;
    // Bilevel rows are padded to whole bytes: 1654 pixels take 207.
    const int stride = bilevel ? (page.width + 7) / 8 : page.width * spp;
    std::vector<uint8_t> row(stride);
    for (int y = 0; y < page.height; ++y) {
      for (int x = 0; x < page.width; ++x) {
        const bool ink = page.ink ? page.ink(x, y)
                                  : (x < 4 || y < 4 || x >= page.width - 4 || y >= page.height - 4);
        if (bilevel) {
          const uint8_t bit = uint8_t(0x80 >> (x % 8));
          // The buffer is reused for every row, so a bit is cleared as well as set; otherwise ink
          // from the row above would remain. Pixel 10 is mask 0x20 in byte 1.
          row[x / 8] = (ink ? black : 1 - black) ? row[x / 8] | bit : row[x / 8] & ~bit;
        } else {
          for (int c = 0; c < spp; ++c)
            row[size_t(x * spp + c)] = ink ? black : uint8_t(255 - black);
        }
      }
      if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) throw std::runtime_error("write row");
    }
    // Closes this page and starts an empty directory, which is why every field is set again for
    // each page.
    if (!TIFFWriteDirectory(tif)) throw std::runtime_error("write directory");
  }
  TIFFClose(tif);
}

EngineError TakeError() {
  EngineError e;
  int32_t length = 0;
  // The length obtained here sizes the buffer for the next call, which may change it; the text is
  // then cut to the final value.
  e.number = IsErrorMORVAPDOC(&length);
  std::u16string text(size_t(length), u' ');
  GetLastErrorMORVAPDOCW(text.data(), &length);
  text.resize(size_t(length));
  e.message = U8(text);
  // Comes last, after both number and message have been read.
  ClearErrorMORVAPDOC();
  return e;
}

// Both edges are rounded from the page origin, so adjoining rectangles neither overlap nor leave a
// gap. At 200 dpi, left 20 and width 80 cover columns 157 to 786. Parts off the page are clipped,
// and a rectangle wholly outside counts 0.
int Raster::Ink(double leftMm, double topMm, double widthMm, double heightMm) const {
  const int x0 = std::max(0, int(std::lround(leftMm / 25.4 * xdpi)));
  const int y0 = std::max(0, int(std::lround(topMm / 25.4 * ydpi)));
  const int x1 = std::min(width, int(std::lround((leftMm + widthMm) / 25.4 * xdpi)));
  const int y1 = std::min(height, int(std::lround((topMm + heightMm) / 25.4 * ydpi)));
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += gray[size_t(y) * width + x] < 128;
  return n;
}

std::vector<Raster> ReadTiffPages(const std::filesystem::path& path) {
  std::vector<Raster> pages;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) throw std::runtime_error("cannot read " + path.string());
  do {
    Raster r;
    uint32_t w = 0, h = 0;
    uint16_t photometric = 0;
    float xr = 0, yr = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xr);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yr);
    // The defaulted getter supplies the standard's value when the tag is absent.
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &r.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &r.bitsPerSample);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    char* name = nullptr;
    // The string belongs to libtiff, so it is copied while the directory is still current.
    if (TIFFGetField(tif, TIFFTAG_PAGENAME, &name) && name) r.pageName = name;
    r.width = int(w), r.height = int(h), r.xdpi = xr, r.ydpi = yr;
    r.gray.resize(size_t(w) * h);
    std::vector<uint8_t> row(TIFFScanlineSize(tif));
    for (uint32_t y = 0; y < h; ++y) {
      if (TIFFReadScanline(tif, row.data(), y, 0) < 0)
        throw std::runtime_error("corrupt row " + std::to_string(y) + " in " + path.string());
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t v;
        if (r.bitsPerSample == 1) {
          const bool bit = row[x / 8] & (0x80 >> (x % 8));
          // A set bit is black under MINISWHITE and a clear bit is black otherwise; the comparison
          // covers both.
          v = (bit == (photometric == PHOTOMETRIC_MINISWHITE)) ? 0 : 255;
        } else {
          // Takes one byte per pixel, so a page that is not 1-bit has to be 8-bit with a single
          // sample.
          v = photometric == PHOTOMETRIC_MINISWHITE ? uint8_t(255 - row[x]) : row[x];
        }
        r.gray[size_t(y) * w + x] = v;
      }
    }
    pages.push_back(std::move(r));
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return pages;
}

}  // namespace enginetest
