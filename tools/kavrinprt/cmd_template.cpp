// "kavrinprt template": builds print template files from page images and XML texts,
// unpacks them back and describes them. Works on the TIFF file directly with libtiff.
#include <cairo.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "MORVAPDOCh.h"
#include "TemplateCommand.h"
#include "errors/OutputFile.h"
#include "errors/Text.h"
#include "format23/ActiveXObjects.h"
#include "format23/Transform.h"
#include "format23/XmlDocument.h"
#include "recognition/TiffRoutines.h"

namespace fs = std::filesystem;

namespace kavrinprt {
namespace {

// A failure of the tool, reported as one line on the error stream.
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A usage mistake: reported with a hint to --help, exit code 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Ties one text tag of a template to its names outside it: Pack looks tags up by `option`, Unpack
// names files by `file`, Info prints `what`.
struct TagInfo {
  int32_t tag;
  const char* option;  // pack option and unpack file stem
  const char* file;    // file name written by unpack
  const char* what;    // description for info
};

// The order here is the order in which Unpack writes the texts and Info lists them.
constexpr std::array<TagInfo, 4> kTags{{
    {kTagMarkup, "--markup", "markup.xml", "разметка страниц"},
    {kTagTransform, "--transform", "transform.xsl", "преобразование в prtXML"},
    {kTagCheck, "--check", "check.xsl", "проверка данных"},
    {kTagLayout, "--layout", "layout.xml", "размещение для движка"},
}};

// ---- libtiff plumbing -------------------------------------------------------------------

// libtiff's messages go to the open file's own handler, never to the process-wide one.
int CollectTiffError(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  // A longer message is cut to 511 characters.
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  auto* last = static_cast<std::string*>(user);
  // The first message is kept, since later ones are often only consequences of it. Returning 1
  // tells libtiff the message is dealt with, so the process-wide handler is not called.
  if (last->empty()) *last = text;
  return 1;
}

int IgnoreTiffWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

// Owns one open TIFF and the first error libtiff reported for it. libtiff holds the address of
// lastError_, so the object must stay where it was created; the deleted copy operations also rule
// out moves.
class TiffFile {
 public:
  TiffFile(const std::string& path, const char* mode) : path_(path) {
    Open([&](TIFFOpenOptions* options) { return TIFFOpenExt(path.c_str(), mode, options); }, mode);
  }
  // Writes through an output file's descriptor (a duplicate, which the TIFF closes).
  TiffFile(const OutputFile& output, const std::string& path) : path_(path) {
    // TIFFClose closes the descriptor it was given. The duplicate keeps the output file's own
    // descriptor open, which is still needed to commit the file.
    const int fd = dup(output.Fd());
    if (fd < 0) throw ToolError("файл " + path + ": " + std::strerror(errno));
    Open([&](TIFFOpenOptions* options) { return TIFFFdOpenExt(fd, path.c_str(), "w", options); },
         "w");
  }
  ~TiffFile() {
    if (tif_) TIFFClose(tif_);
  }
  TiffFile(const TiffFile&) = delete;
  TiffFile& operator=(const TiffFile&) = delete;

  TIFF* get() const { return tif_; }
  // Flushes and closes; a failure to write the last directory is reported.
  void Close() {
    // tif_ is cleared before closing, so the destructor does not close again when Fail throws
    // below.
    TIFF* t = tif_;
    tif_ = nullptr;
    TIFFClose(t);
    // TIFFClose returns nothing, so a collected message is the only sign of a failed write. An
    // error recorded earlier on this file also ends up here.
    if (!lastError_.empty()) Fail("ошибка записи");
  }
  // Throws with the path, the given words and, if there is one, libtiff's own message in brackets.
  [[noreturn]] void Fail(const std::string& what) const {
    throw ToolError("файл " + path_ + ": " + what +
                    (lastError_.empty() ? "" : " (" + lastError_ + ")"));
  }

 private:
  // The one way both constructors open a file: `open` makes the actual libtiff call with the
  // prepared options. `mode` is used here only to choose the wording of the failure.
  template <class OpenWith>
  void Open(OpenWith&& open, const char* mode) {
    // The template's tags must be registered before the file is opened, as libtiff sets up its
    // known fields at that point.
    RegisterTagsMORVAPDOC();
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, CollectTiffError, &lastError_);
    TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreTiffWarning, nullptr);
    tif_ = open(options);
    // The handlers are copied into the TIFF when it opens, so the options can go right away, also
    // after a failure.
    TIFFOpenOptionsFree(options);
    if (!tif_) Fail(std::string(mode[0] == 'r' ? "не удалось открыть" : "не удалось создать"));
  }

  std::string path_;
  std::string lastError_;
  TIFF* tif_ = nullptr;
};

// ---- page images -------------------------------------------------------------------------

struct PageImage {
  uint32_t width = 0;
  uint32_t height = 0;
  bool bilevel = true;
  // Bilevel: one byte per pixel, 1 black, 0 white. Gray: 0 black .. 255 white.
  std::vector<uint8_t> pixels;
  // Dots per inch; 0 means the image does not tell, and Pack then puts its --dpi value in.
  double xdpi = 0;
  double ydpi = 0;
  std::string code;
};

// Weighted brightness in whole numbers: the weights add up to 1000 and the 500 rounds to nearest.
// White gives 255, and pure red gives (299 * 255 + 500) / 1000 = 76.
uint8_t Luminance(uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// Gray samples to the stored form: pure black and white only means a bilevel page.
void ClassifyPixels(PageImage& page, std::vector<uint8_t> gray) {
  // A single in-between value, such as the 128 of a smoothed edge, makes the whole page gray.
  page.bilevel =
      std::all_of(gray.begin(), gray.end(), [](uint8_t v) { return v == 0 || v == 255; });
  if (page.bilevel) {
    // Turns the meaning round: gray 0 is black, while a bilevel page stores black as 1.
    for (auto& v : gray) v = v == 0 ? 1 : 0;
  }
  page.pixels = std::move(gray);
}

// Dots per centimetre become dots per inch: 78.74 gives about 200. Any other unit is passed
// through unchanged.
double ToDpi(float value, uint16_t unit) {
  return unit == RESUNIT_CENTIMETER ? value * 2.54 : value;
}

// Reads the first page of a TIFF in any form libtiff can convert to RGBA. The code stays empty, as
// Pack takes it from the command line and not from the image.
PageImage ReadTiffImage(const std::string& path) {
  TiffFile file(path, "r");
  TIFF* tif = file.get();
  PageImage page;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.height);
  if (page.width == 0 || page.height == 0) file.Fail("пустое изображение");
  // Widening first matters: 70000 x 70000 pixels do not fit 32 bits.
  std::vector<uint32_t> rgba(size_t(page.width) * page.height);
  // The top-left orientation puts the top row first, as PageImage and WritePage expect. The final
  // 0 lets libtiff read on after errors in the image data where it can.
  if (!TIFFReadRGBAImageOriented(tif, page.width, page.height, rgba.data(), ORIENTATION_TOPLEFT, 0))
    file.Fail("не удалось прочитать изображение");
  std::vector<uint8_t> gray(rgba.size());
  for (size_t i = 0; i < rgba.size(); ++i) {
    uint32_t p = rgba[i];
    uint32_t a = TIFFGetA(p);
    // Transparent parts count as white paper.
    auto over = [a](uint32_t c) { return (c * a + 255 * (255 - a) + 127) / 255; };
    gray[i] = Luminance(over(TIFFGetR(p)), over(TIFFGetG(p)), over(TIFFGetB(p)));
  }
  ClassifyPixels(page, std::move(gray));
  // Without both resolutions, or with the unit "none", the two dpi stay 0 for the caller to fill
  // in.
  float xr = 0, yr = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xr) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yr) &&
      unit != RESUNIT_NONE) {
    page.xdpi = ToDpi(xr, unit);
    page.ydpi = ToDpi(yr, unit);
  }
  return page;
}

// PNG stores its numbers with the highest byte first: 00 00 1E C2 is 7874.
uint32_t BigEndian32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The resolution of a PNG file from its pHYs chunk (pixels per metre), if it has one.
std::optional<std::pair<double, double>> PngResolution(const std::string& path) {
  // cairo does not hand over the resolution, so the file's chunks are walked here a second time.
  // Each chunk has a 4-byte length, a 4-byte type, the data and a 4-byte checksum.
  std::ifstream in(path, std::ios::binary);
  unsigned char sig[8];
  if (!in.read(reinterpret_cast<char*>(sig), 8)) return std::nullopt;
  for (;;) {
    unsigned char head[8];
    if (!in.read(reinterpret_cast<char*>(head), 8)) return std::nullopt;
    uint32_t length = BigEndian32(head);
    std::string type(reinterpret_cast<char*>(head + 4), 4);
    if (type == "pHYs" && length == 9) {
      unsigned char body[9];
      if (!in.read(reinterpret_cast<char*>(body), 9)) return std::nullopt;
      if (body[8] != 1) return std::nullopt;  // unit unknown: aspect ratio only
      // A metre count times 0.0254 is a count per inch: 7874 gives about 200 dpi.
      return std::make_pair(BigEndian32(body) * 0.0254, BigEndian32(body + 4) * 0.0254);
    }
    // pHYs has to come before the image data, so there is no point in looking further.
    if (type == "IDAT" || type == "IEND") return std::nullopt;
    // The read position is just after the type, so this passes over the data and the checksum to
    // the next chunk.
    in.seekg(length + 4, std::ios::cur);
  }
}

PageImage ReadPngImage(const std::string& path) {
  // cairo returns a surface object even on failure, with the reason in its status. It is therefore
  // owned at once and tested afterwards.
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy);
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    throw ToolError("файл " + path + ": не удалось прочитать PNG (" +
                    cairo_status_to_string(cairo_surface_status(surface.get())) + ")");
  cairo_surface_flush(surface.get());
  PageImage page;
  page.width = cairo_image_surface_get_width(surface.get());
  page.height = cairo_image_surface_get_height(surface.get());
  // Rows may be padded, so they are stepped through by the stride and not by width times pixel
  // size.
  const int stride = cairo_image_surface_get_stride(surface.get());
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const cairo_format_t format = cairo_image_surface_get_format(surface.get());
  std::vector<uint8_t> gray(size_t(page.width) * page.height);
  for (uint32_t y = 0; y < page.height; ++y) {
    const unsigned char* row = data + size_t(y) * stride;
    for (uint32_t x = 0; x < page.width; ++x) {
      uint8_t v = 255;
      if (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24) {
        uint32_t p;
        // A pixel is a 32-bit word in the machine's own byte order, so it is taken whole and split
        // by shifts.
        std::memcpy(&p, row + 4 * x, 4);
        // In RGB24 the top byte is undefined and must not be read as alpha.
        uint32_t a = format == CAIRO_FORMAT_ARGB32 ? p >> 24 : 255;
        // Premultiplied colour over white paper.
        auto over = [a](uint32_t c) { return c + (255 - a); };
        v = Luminance(over((p >> 16) & 0xFF), over((p >> 8) & 0xFF), over(p & 0xFF));
      } else if (format == CAIRO_FORMAT_A8) {
        // The surface holds coverage only: full coverage is black, none is white paper.
        v = 255 - row[x];
      } else {
        throw ToolError("файл " + path + ": неподдерживаемый вид PNG");
      }
      gray[size_t(y) * page.width + x] = v;
    }
  }
  ClassifyPixels(page, std::move(gray));
  if (auto dpi = PngResolution(path)) {
    page.xdpi = dpi->first;
    page.ydpi = dpi->second;
  }
  return page;
}

// Only `text` is put in lower case, so `tail` must be given in lower case: "A.PNG" matches ".png".
bool EndsWith(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) != tail[i])
      return false;
  }
  return true;
}

// The name alone decides: whatever does not end in ".png" is opened as a TIFF.
PageImage ReadPageImage(const std::string& path) {
  if (EndsWith(path, ".png")) return ReadPngImage(path);
  return ReadTiffImage(path);
}

// Writes one page into the open file's current directory.
void WritePage(TiffFile& file, const PageImage& page, uint16_t index, uint16_t count) {
  TIFF* tif = file.get();
  // A page of a set is marked as one; the single-page files of Unpack get 0.
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, count > 1 ? FILETYPE_PAGE : 0);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(page.xdpi));
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(page.ydpi));
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  // The index counts from 0, so the first of three pages is stored as 0 and 3.
  TIFFSetField(tif, TIFFTAG_PAGENUMBER, index, count);
  if (!page.code.empty()) TIFFSetField(tif, TIFFTAG_PAGENAME, page.code.c_str());
  std::vector<uint8_t> row;
  // Black and white pages go out as fax G4, which takes one bit a pixel; gray ones as 8-bit
  // deflate. The pixel format and the compression are set before the first row, as libtiff does
  // not allow changing them later.
  if (page.bilevel) {
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, page.height);
    // Eight pixels to a byte, rounded up: a width of 10 needs 2 bytes.
    row.resize((page.width + 7) / 8);
  } else {
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    // libtiff works the strip size out from the fields set so far, so the width and the bits have
    // to be in place.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    row.resize(page.width);
  }
  for (uint32_t y = 0; y < page.height; ++y) {
    const uint8_t* src = page.pixels.data() + size_t(y) * page.width;
    if (page.bilevel) {
      // The buffer is reused and bits are only ever switched on below, so black from the row above
      // would remain without this.
      std::fill(row.begin(), row.end(), 0);
      // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1. A set bit
      // is black, to match MINISWHITE.
      for (uint32_t x = 0; x < page.width; ++x)
        if (src[x]) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
    } else {
      std::copy(src, src + page.width, row.begin());
    }
    // Rows go in from the top down, as both compressions need.
    if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) file.Fail("ошибка записи страницы");
  }
}

// Reads page image `page` of an open template (its current directory).
PageImage ReadDirectoryImage(TiffFile& file) {
  TIFF* tif = file.get();
  PageImage page;
  // TIFFGetField leaves its target alone when a tag is absent, so these starting values are the
  // fallbacks.
  uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISWHITE;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  char* name = nullptr;
  // The string belongs to libtiff and may go when the directory changes, so it is copied.
  if (TIFFGetField(tif, TIFFTAG_PAGENAME, &name) && name) page.code = name;
  float xr = 0, yr = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xr) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yr)) {
    page.xdpi = ToDpi(xr, unit);
    page.ydpi = ToDpi(yr, unit);
  }
  // Checked before the rows are read, because the loops below know only one sample of 1 or 8 bits.
  // A colour page is refused, not converted.
  if (samples != 1 || (bits != 1 && bits != 8)) file.Fail("страница не чёрно-белая и не серая");
  page.bilevel = bits == 1;
  const bool whiteIsZero = photometric == PHOTOMETRIC_MINISWHITE;
  std::vector<uint8_t> row(TIFFScanlineSize(tif));
  // The result is always one byte a pixel, also for a bilevel page whose rows arrive packed.
  page.pixels.resize(size_t(page.width) * page.height);
  for (uint32_t y = 0; y < page.height; ++y) {
    if (TIFFReadScanline(tif, row.data(), y, 0) < 0) file.Fail("ошибка чтения страницы");
    uint8_t* dst = page.pixels.data() + size_t(y) * page.width;
    for (uint32_t x = 0; x < page.width; ++x) {
      if (page.bilevel) {
        bool set = row[x >> 3] & (0x80 >> (x & 7));
        // Which bit means black depends on the file: with MINISWHITE a set bit is black, otherwise
        // a clear one is.
        dst[x] = whiteIsZero ? set : !set;  // 1 is black
      } else {
        // Gray is brought to 0 for black, so a MINISWHITE sample of 0 becomes 255.
        dst[x] = whiteIsZero ? 255 - row[x] : row[x];
      }
    }
  }
  return page;
}

// The tag's piece on the current page, in UTF-16 units.
std::u16string TagPiece(TIFF* tif, int32_t tag) {
  // An absent tag reads as an empty text, which JoinedTagText takes as the end. The value belongs
  // to libtiff; the conversion makes a string of our own.
  char* value = nullptr;
  if (!TIFFGetField(tif, static_cast<uint32_t>(tag), &value) || !value) return {};
  return FromUtf8(value);
}

// ---- texts --------------------------------------------------------------------------------

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError("файл " + path + ": не удалось открыть (" + std::strerror(errno) + ")");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw ToolError("файл " + path + ": ошибка чтения");
  return text.str();
}

// A text for a tag: UTF-8, well-formed XML and, for the two stylesheets, a valid XSLT.
std::u16string ReadTagText(const std::string& path, int32_t tag) {
  std::string bytes = ReadWholeFile(path);
  // The byte order mark is dropped so that it does not become the first character of the tag.
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  std::u16string text = FromUtf8(bytes);
  // Converting there and back must give the same bytes. Anything lost or replaced on the way means
  // the input was not proper UTF-8.
  if (ToUtf8(text) != bytes) throw ToolError("файл " + path + ": текст не в кодировке UTF-8");
  // The tag is written as a C string, so a zero character would cut the text off there.
  if (text.find(u'\0') != std::u16string::npos)
    throw ToolError("файл " + path + ": текст содержит символ с кодом 0");
  // Read and compiled exactly as the component reads and compiles a template's texts: no
  // entities but a stylesheet's own, no network, nothing written.
  const bool stylesheet = tag == kTagTransform || tag == kTagCheck;
  const std::unique_ptr<XmlDocument> doc = CreateXmlDocument();
  // The two stylesheets and the two plain XML texts are loaded by different calls, so the tag
  // decides which rules apply.
  if (!(stylesheet ? doc->LoadStylesheet(text) : doc->LoadXml(text)))
    throw ToolError("файл " + path + ": не XML (" + ToUtf8(doc->ParseError()) + ")");
  if (stylesheet) {
    // A template is self-contained: its stylesheets reach no file outside its own parts.
    if (doc->SelectSingleNode(u"//*[namespace-uri() = 'http://www.w3.org/1999/XSL/Transform' and "
                              u"(local-name() = 'import' or local-name() = 'include')]"))
      throw ToolError("файл " + path +
                      ": xsl:import и xsl:include не допускаются: шаблон не ссылается на "
                      "файлы вне себя");
    // Being well-formed is not enough for a stylesheet; an empty answer here means it also
    // compiles.
    const std::u16string fault = StylesheetFault(*doc);
    if (!fault.empty())
      throw ToolError("файл " + path + ": не XSLT-преобразование (" + ToUtf8(fault) + ")");
  }
  return text;
}

// Cuts a text into pieces of exactly `limit` units but the last, which is shorter, so that
// a reader goes on to the next page exactly while the piece has the full length.
std::vector<std::u16string> SplitText(const std::u16string& text, size_t limit, int32_t tag) {
  std::vector<std::u16string> pieces;
  // The <= gives a text of exactly N full pieces one more, empty piece. With a limit of 10, 25
  // units are cut into 10, 10 and 5, and 20 units into 10, 10 and 0.
  for (size_t at = 0; at <= text.size(); at += limit) {
    std::u16string piece = text.substr(at, limit);
    // Each piece is converted to UTF-8 separately, so a pair split between two pages could not be
    // put together again. A full piece that ends in the first half of a pair is refused.
    if (piece.size() == limit && (piece.back() & 0xFC00) == 0xD800)
      throw ToolError("текст тэга " + std::to_string(tag) + " нельзя разделить между страницами: " +
                      "граница страницы приходится на суррогатную пару UTF-16");
    pieces.push_back(std::move(piece));
    if (pieces.back().size() < limit) break;
  }
  // Dropping the empty piece saves a page: 20 units with a limit of 10 need two pages, not three.
  // An empty text ends up with no pieces at all.
  if (!pieces.empty() && pieces.back().empty()) {
    // A text of a whole number of full pieces needs an empty last piece only when the
    // reader would go on looking; an absent tag reads as that empty piece.
    pieces.pop_back();
  }
  return pieces;
}

// Joins the tag's pieces the way the component reads them (ReadTemplateText).
std::u16string JoinedTagText(TiffFile& file, int32_t tag, tdir_t pages) {
  std::u16string text;
  // Lengths are compared in UTF-16 units, the same measure SplitText cuts by.
  const size_t limit = TemplateTagLimit(tag);
  for (tdir_t i = 0; i < pages; ++i) {
    // This moves the file's current directory, so callers must select their page again afterwards.
    if (!TIFFSetDirectory(file.get(), i))
      file.Fail("не удалось перейти к странице " + std::to_string(i + 1));
    std::u16string piece = TagPiece(file.get(), tag);
    text += piece;
    // A piece shorter than the limit is the last one, and what later pages carry under this tag is
    // not read. A full last piece is followed by a page without the tag, or by no page.
    if (piece.size() < limit) break;
  }
  return text;
}

// Exactly eight ASCII digits, leading zeros included; the digits are compared directly, so the
// locale plays no part.
bool IsSheetCode(const std::string& code) {
  return code.size() == 8 &&
         std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Creates a folder with its missing parents and takes away what it created unless Keep is called.
// Folders that existed before are not recorded and so are left alone.
class FolderGuard {
 public:
  explicit FolderGuard(const std::string& folder) {
    // Goes upwards from the folder to the first one that exists: for /a/b/c with only /a present
    // it records /a/b/c and then /a/b. This must happen before create_directories, after which
    // nothing would be missing.
    for (fs::path p = fs::absolute(folder); !p.empty() && !fs::exists(p); p = p.parent_path()) {
      created_.push_back(p);
      // The root is its own parent, so the walk would not end without this.
      if (p == p.parent_path()) break;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw ToolError("каталог " + folder + ": не удалось создать (" + ec.message() + ")");
  }
  ~FolderGuard() {
    if (kept_) return;
    std::error_code ec;
    // Deepest first, since a folder can be removed only when empty. One that still has files in it
    // stays, and the error is ignored.
    for (const fs::path& p : created_) fs::remove(p, ec);
  }
  void Keep() { kept_ = true; }

 private:
  std::vector<fs::path> created_;  // deepest first
  bool kept_ = false;
};

// Prepares `target` for writing through the one output writer.
void OpenOutput(OutputFile& file, const std::string& target) {
  // The call gives 0 for success or an errno code, which becomes the reason in the message.
  if (const int code = file.Open(target))
    throw ToolError("файл " + target + ": не удалось создать (" + std::strerror(code) + ")");
}

void CommitOutput(OutputFile& file, const std::string& target) {
  if (const int code = file.Commit())
    throw ToolError("файл " + target + ": не удалось записать (" + std::strerror(code) + ")");
}

// ---- commands -----------------------------------------------------------------------------

const char* const kUsage =
    "Использование:\n"
    "  kavrinprt template pack -o ШАБЛОН.tif --page КОД=ИЗОБРАЖЕНИЕ... [--dpi N]\n"
    "                          [--markup XML] [--transform XSL] [--check XSL] [--layout XML]\n"
    "      собрать шаблон печати: страницы (TIFF или PNG) в порядке листов, КОД - 8 цифр кода\n"
    "      формы листа; тексты тэгов 50100, 50200, 50300 и 50400 (UTF-8). --dpi задаёт\n"
    "      разрешение изображений, в которых оно не записано (по умолчанию 200).\n"
    "  kavrinprt template unpack ШАБЛОН.tif -d КАТАЛОГ\n"
    "      выгрузить страницы (page-N-КОД.tif) и тексты тэгов (markup.xml, transform.xsl,\n"
    "      check.xsl, layout.xml) в каталог\n"
    "  kavrinprt template info ШАБЛОН.tif\n"
    "      страницы (размер, разрешение, код листа) и длины текстов тэгов в символах\n";

// Moves `i` on to the value, so the caller's loop does not take the value for an option.
std::string NeedValue(const std::vector<std::string>& args, size_t& i) {
  if (i + 1 >= args.size()) throw UsageError("после " + args[i] + " нужно значение");
  return args[++i];
}

int Pack(const std::vector<std::string>& args, std::ostream& out) {
  std::string output;
  std::vector<std::pair<std::string, std::string>> pages;  // code, image file
  std::map<int32_t, std::string> texts;
  double dpi = 200;
  // args[0] is the word "pack" itself.
  for (size_t i = 1; i < args.size(); ++i) {
    // The reference stays on the option's own element after NeedValue moves `i`.
    const std::string& a = args[i];
    if (a == "-o" || a == "--output") {
      output = NeedValue(args, i);
    } else if (a == "--page") {
      std::string v = NeedValue(args, i);
      size_t eq = v.find('=');
      // The first "=" separates the two, so the image path may contain more of them.
      if (eq == std::string::npos) throw UsageError("--page ждёт КОД=ИЗОБРАЖЕНИЕ: " + v);
      std::string code = v.substr(0, eq);
      if (!IsSheetCode(code))
        throw UsageError("код формы листа должен состоять из 8 цифр: " + code);
      pages.emplace_back(code, v.substr(eq + 1));
    } else if (a == "--dpi") {
      std::string v = NeedValue(args, i);
      char* end = nullptr;
      dpi = std::strtod(v.c_str(), &end);
      // Written as a negation so that "nan" is refused too, since its comparisons are all false.
      // *end catches text after the number, as in "200dpi".
      if (v.empty() || *end || !(dpi > 0 && dpi <= 10000))
        throw UsageError("неверное разрешение: " + v);
    } else {
      auto tag =
          std::find_if(kTags.begin(), kTags.end(), [&](const TagInfo& t) { return a == t.option; });
      if (tag == kTags.end()) throw UsageError("неизвестный параметр: " + a);
      // An option given twice keeps its last file.
      texts[tag->tag] = NeedValue(args, i);
    }
  }
  if (output.empty()) throw UsageError("не указан файл шаблона (-o)");
  if (pages.empty()) throw UsageError("не указано ни одной страницы (--page)");
  // The page index and count are stored as 16-bit numbers, so 65535 pages is the most that fits.
  if (pages.size() > 0xFFFF) throw UsageError("слишком много страниц");

  // Everything is read and checked before the output is touched.
  std::map<int32_t, std::vector<std::u16string>> pieces;
  for (const auto& [tag, path] : texts) {
    pieces[tag] = SplitText(ReadTagText(path, tag), TemplateTagLimit(tag), tag);
    // Each page carries one piece of a tag, so a text cut into 3 pieces cannot go into a template
    // of 2 pages.
    if (pieces[tag].size() > pages.size())
      throw ToolError("текст тэга " + std::to_string(tag) + " (" + path + ") требует " +
                      std::to_string(pieces[tag].size()) + " страниц, а в шаблоне их " +
                      std::to_string(pages.size()));
  }
  std::vector<PageImage> images;
  for (const auto& [code, path] : pages) {
    images.push_back(ReadPageImage(path));
    images.back().code = code;
    // If either direction is missing, both are replaced, so that the page does not mix a stored
    // resolution with the default.
    if (images.back().xdpi <= 0 || images.back().ydpi <= 0)
      images.back().xdpi = images.back().ydpi = dpi;
  }

  OutputFile target;
  OpenOutput(target, output);
  {
    // The inner block ends the TIFF's life before the commit: everything has to be flushed to the
    // descriptor first.
    TiffFile file(target, output);
    for (size_t i = 0; i < images.size(); ++i) {
      WritePage(file, images[i], static_cast<uint16_t>(i), static_cast<uint16_t>(images.size()));
      for (const auto& [tag, list] : pieces) {
        // Piece i belongs to page i. Later pages simply lack the tag, which is how a reader finds
        // the end.
        if (i < list.size()) {
          std::string utf8 = ToUtf8(list[i]);
          if (!TIFFSetField(file.get(), static_cast<uint32_t>(tag), utf8.c_str()))
            file.Fail("не удалось записать тэг " + std::to_string(tag));
        }
      }
      // Finishes this page and starts an empty directory for the next. The tags of a page must be
      // set before this call.
      if (!TIFFWriteDirectory(file.get()))
        file.Fail("ошибка записи страницы " + std::to_string(i + 1));
    }
    file.Close();
  }
  CommitOutput(target, output);
  out << output << ": " << images.size() << " стр.\n";
  return 0;
}

int Unpack(const std::vector<std::string>& args, std::ostream& out) {
  std::string input, folder;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "-d" || args[i] == "--dir") {
      folder = NeedValue(args, i);
    } else if (!args[i].empty() && args[i][0] == '-') {
      throw UsageError("неизвестный параметр: " + args[i]);
    } else if (input.empty()) {
      input = args[i];
    } else {
      throw UsageError("лишний аргумент: " + args[i]);
    }
  }
  if (input.empty()) throw UsageError("не указан файл шаблона");
  if (folder.empty()) throw UsageError("не указан каталог (-d)");
  // Opened before the folder is made, so a wrong template name leaves no new folder behind.
  TiffFile file(input, "r");
  // Declared before `ready`, so on a failure it is destroyed after the output files, when the
  // folder can already be empty.
  FolderGuard created(folder);
  const tdir_t pages = TIFFNumberOfDirectories(file.get());
  // Each output is written beside its final name and renamed only when all are ready,
  // so a failure leaves no partial set behind.
  std::vector<std::pair<std::unique_ptr<OutputFile>, std::string>> ready;
  auto stage = [&](const std::string& name) -> const OutputFile& {
    std::string target = (fs::path(folder) / name).string();
    // The files are held by pointer, so the reference returned below stays valid when the vector
    // grows.
    ready.emplace_back(std::make_unique<OutputFile>(), target);
    OpenOutput(*ready.back().first, target);
    return *ready.back().first;
  };
  for (tdir_t i = 0; i < pages; ++i) {
    if (!TIFFSetDirectory(file.get(), i))
      file.Fail("не удалось перейти к странице " + std::to_string(i + 1));
    PageImage page = ReadDirectoryImage(file);
    std::string name =
        "page-" + std::to_string(i + 1) + (page.code.empty() ? "" : "-" + page.code) + ".tif";
    // A code with a slash would lead into another folder, so such a page is named by its number
    // alone.
    if (page.code.find('/') != std::string::npos || page.code.find('\0') != std::string::npos)
      name = "page-" + std::to_string(i + 1) + ".tif";
    TiffFile image(stage(name), (fs::path(folder) / name).string());
    // Each page becomes a file of its own, hence number 0 of 1. The code goes along as the page
    // name.
    WritePage(image, page, 0, 1);
    if (!TIFFWriteDirectory(image.get())) image.Fail("ошибка записи");
    // Closing flushes the page through the duplicate descriptor; the staged file stays open until
    // the commit below.
    image.Close();
  }
  for (const TagInfo& t : kTags) {
    std::u16string text = JoinedTagText(file, t.tag, pages);
    // A tag the template lacks gives no file at all, not an empty one.
    if (text.empty()) continue;
    // From here to the end of the loop body `file` is the staged output and no longer the
    // template.
    const OutputFile& file = stage(t.file);
    if (const int code = WriteAll(file.Fd(), ToUtf8(text)))
      throw ToolError("файл " + ready.back().second + ": ошибка записи (" + std::strerror(code) +
                      ")");
  }
  for (auto& [file, target] : ready) CommitOutput(*file, target);
  // Only after every commit: until then a failure should take the new folders away again.
  created.Keep();
  for (const auto& r : ready) out << r.second << "\n";
  return 0;
}

int Info(const std::vector<std::string>& args, std::ostream& out) {
  if (args.size() != 2 || args[1].empty() || args[1][0] == '-')
    throw UsageError("нужен один аргумент: файл шаблона");
  TiffFile file(args[1], "r");
  const tdir_t pages = TIFFNumberOfDirectories(file.get());
  out << "шаблон: " << args[1] << "\n";
  out << "страниц: " << pages << "\n";
  for (tdir_t i = 0; i < pages; ++i) {
    if (!TIFFSetDirectory(file.get(), i))
      file.Fail("не удалось перейти к странице " + std::to_string(i + 1));
    uint32_t w = 0, h = 0;
    uint16_t bits = 1, unit = RESUNIT_INCH;
    float xr = 0, yr = 0;
    // Reset for each page, so a page without a name shows "-" and not the code of the page before.
    char* name = nullptr;
    TIFFGetField(file.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(file.get(), TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(file.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(file.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFGetField(file.get(), TIFFTAG_XRESOLUTION, &xr);
    TIFFGetField(file.get(), TIFFTAG_YRESOLUTION, &yr);
    TIFFGetField(file.get(), TIFFTAG_PAGENAME, &name);
    char line[256];
    std::snprintf(line, sizeof line, "страница %u: код листа %s, %u x %u точек, %g x %g dpi, %s\n",
                  unsigned(i + 1), name ? name : "-", w, h, ToDpi(xr, unit), ToDpi(yr, unit),
                  bits == 1 ? "чёрно-белая" : "серая");
    out << line;
  }
  // Comes after the page loop because JoinedTagText changes the current directory. The length is
  // in UTF-16 units, so a character outside the basic plane counts as two.
  for (const TagInfo& t : kTags) {
    out << "тэг " << t.tag << " (" << t.what << "): " << JoinedTagText(file, t.tag, pages).size()
        << " символов\n";
  }
  return 0;
}

}  // namespace

int TemplateCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    if (args.empty()) throw UsageError("не указано действие: pack, unpack или info");
    const std::string& action = args[0];
    // --help anywhere among the words wins over the action, so "pack --help" prints the usage and
    // writes nothing.
    if (action == "--help" || action == "-h" ||
        std::find(args.begin(), args.end(), "--help") != args.end()) {
      out << kUsage;
      return 0;
    }
    if (action == "pack") return Pack(args, out);
    if (action == "unpack") return Unpack(args, out);
    if (action == "info") return Info(args, out);
    throw UsageError("неизвестное действие: " + action);
  } catch (const UsageError& e) {
    err << "kavrinprt template: " << e.what() << "\n"
        << "Справка: kavrinprt template --help\n";
    return 2;
  } catch (const std::exception& e) {
    err << "kavrinprt template: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace kavrinprt
