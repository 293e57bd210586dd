/*
 * Builds a TIFF page by page with libtiff: the tags first, then one uniform row written once per
 * line, then the directory that ends the page. The file is closed on every way out, including a
 * failed ASSERT, which returns from WriteTiff but not from its caller.
 */
#include "TiffFixture.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <memory>

namespace kavrinprt::test {

void WriteTiff(const std::filesystem::path& file, const std::vector<TiffPage>& pages) {
  std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(file.c_str(), "w"), TIFFClose);
  ASSERT_TRUE(tif) << file;
  for (const TiffPage& page : pages) {
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, page.bilevel ? 1 : 8);
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // As the engine writes its pages: bilevel in CCITT G4, grey with Deflate.
    TIFFSetField(tif.get(), TIFFTAG_COMPRESSION,
                 page.bilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif.get(), TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif.get(), TIFFTAG_XRESOLUTION, page.xdpi);
    TIFFSetField(tif.get(), TIFFTAG_YRESOLUTION, page.ydpi);
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, page.height);
    if (pages.size() > 1) {
      TIFFSetField(tif.get(), TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
      // Page numbers count from 0: the second of three pages gets 1 and 3.
      TIFFSetField(tif.get(), TIFFTAG_PAGENUMBER, static_cast<uint16_t>(&page - pages.data()),
                   static_cast<uint16_t>(pages.size()));
    }
    // Bilevel rows are rounded up to whole bytes: 10 pixels take 17 / 8 = 2 bytes.
    const int rowBytes = page.bilevel ? (page.width + 7) / 8 : page.width;
    const unsigned char fill = page.bilevel ? (page.grey ? 0xFF : 0x00) : page.grey;
    std::vector<unsigned char> row(static_cast<size_t>(rowBytes), fill);
    for (int y = 0; y < page.height; ++y)
      ASSERT_EQ(TIFFWriteScanline(tif.get(), row.data(), static_cast<uint32_t>(y), 0), 1);
    // Ends this page, so that the next tags go to a new one.
    ASSERT_TRUE(TIFFWriteDirectory(tif.get()));
  }
}

}  // namespace kavrinprt::test
