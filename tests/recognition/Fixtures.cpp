/*
 * Builds the inputs that the recognition tests feed to the component: PNG pages drawn with cairo,
 * template TIFFs written straight through libtiff, and parsed XML. Raw templates depend on a
 * process-wide libtiff tag extender, which is installed once before the first file is opened and
 * hands on to the extender that was there before it. The template tool runs inside the test
 * process, with string streams in place of its output, so its messages can be checked. Setup that
 * fails in a raw template or in test XML throws, which ends the test early.
 */
#include "Fixtures.h"

#include <cairo.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>

#include "MORVAPDOCh.h"
#include "TemplateCommand.h"
#include "errors/Text.h"
#include "support/ScopedEnv.h"

namespace kavrinprt::test {

namespace {
// The component loads the engine built beside the tests. Set for the whole program, before
// its first test: the component loads the engine once and keeps it for the process.
const ScopedEnv kEngine("KAVRINPRT_ENGINE", KAVRINPRT_ENGINE_PATH);

// A tag of no template text, beside the template's own (RegisterTagsMORVAPDOC), for texts
// the store must read although the engine has no name for them.
constexpr uint32_t kOtherTag = 50500;
TIFFExtendProc g_parent = nullptr;
// The lookup avoids merging the field again when libtiff calls the extender more than once for a
// handle. Calling the previous extender last keeps the tags it adds.
void ExtendTags(TIFF* tif) {
  static const TIFFFieldInfo fields[] = {{kOtherTag, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII,
                                          FIELD_CUSTOM, 1, 0, const_cast<char*>("t50500")}};
  if (!TIFFFindField(tif, kOtherTag, TIFF_ASCII)) TIFFMergeFieldInfo(tif, fields, 1);
  if (g_parent) g_parent(tif);
}
}  // namespace

std::u16string U16Of(const std::string& path) {
  return FromUtf8(path);
}

void WritePng(const std::string& path, int width, int height, bool gray) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  // The stroke is centred on this path, so the frame covers pixels 1 to 3 from each edge; without
  // antialiasing it stays pure black.
  cairo_rectangle(cr, 2, 2, width - 4, height - 4);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
  if (gray) {
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_rectangle(cr, width / 4, height / 4, width / 2, height / 2);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
}

ToolRun RunTemplateTool(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int code = TemplateCommand(args, out, err);
  return {code, out.str(), err.str()};
}

void WriteRawTemplate(const std::string& path, const std::vector<std::string>& pages,
                      const std::map<int32_t, std::vector<std::string>>& texts) {
  static std::once_flag once;
  // A second run could make ExtendTags its own parent, and it would then call itself without end.
  std::call_once(once, [] {
    RegisterTagsMORVAPDOC();
    g_parent = TIFFSetTagExtender(ExtendTags);
  });
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) throw std::runtime_error("cannot create " + path);
  for (size_t i = 0; i < pages.size(); ++i) {
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 16);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 200.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 200.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_PAGENAME, pages[i].c_str());
    // A list shorter than `pages`, or an empty entry, leaves the tag out of that page altogether.
    for (const auto& [tag, list] : texts)
      if (i < list.size() && !list[i].empty())
        TIFFSetField(tif, static_cast<uint32_t>(tag), list[i].c_str());
    // Sixteen one-bit pixels take two bytes, and zero bits are white under MINISWHITE.
    unsigned char row[2] = {0, 0};
    for (uint32_t y = 0; y < 16; ++y) TIFFWriteScanline(tif, row, y, 0);
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
}

std::unique_ptr<XmlDocument> ParseXml(const std::u16string& text) {
  auto doc = CreateXmlDocument();
  if (!doc->LoadXml(text)) throw std::runtime_error("bad test XML: " + ToUtf8(doc->ParseError()));
  return doc;
}

std::string Utf8(const std::u16string& text) {
  return ToUtf8(text);
}

std::string DemoTemplates() {
  return KAVRINPRT_DEMO_TEMPLATES;
}
std::string SamplesFolder() {
  return std::string(KAVRINPRT_SOURCE_DIR) + "/samples";
}

}  // namespace kavrinprt::test
