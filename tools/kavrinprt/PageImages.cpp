// Pages as gray images through libtiff, poppler, libpng and libjpeg; each handle is held by
// an owner that releases it on every path.
#include "PageImages.h"

#include <jpeglib.h>
#include <png.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <setjmp.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace kavrinprt {
namespace {

// Called before the pixel buffer is allocated. Callers pass dimensions of at most 32 bits, so the
// 64-bit product cannot wrap.
void CheckSize(uint64_t width, uint64_t height) {
  if (width == 0 || height == 0 || width * height > kMaxPixels)
    throw PageReadError("недопустимый размер страницы " + std::to_string(width) + "x" +
                        std::to_string(height) + " точек");
}

// Integer luma with weights that add up to 1000; the 500 rounds to nearest. White stays 255, and
// pure red gives (76245 + 500) / 1000 = 76.
uint8_t Luma(uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<uint8_t>((r * 299 + g * 587 + b * 114 + 500) / 1000);
}

std::string Head(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PageReadError(std::strerror(errno));
  char bytes[8] = {};
  in.read(bytes, sizeof bytes);
  // A file shorter than eight bytes gives a shorter string, so the signature tests simply fail to
  // match instead of seeing padding.
  return std::string(bytes, static_cast<size_t>(in.gcount()));
}

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

struct TiffOptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// libtiff's messages go to this handle's own handlers (the engine keeps the process-wide
// ones); the last error becomes the reason given to the user.
int KeepTiffError(TIFF*, void* data, const char*, const char* format, va_list args) {
  char text[512];
  // Longer messages are cut to 511 characters; the buffer is always terminated.
  std::vsnprintf(text, sizeof text, format, args);
  *static_cast<std::string*>(data) = text;
  // A non-zero result tells libtiff the message is handled, so the process-wide handler is not
  // called as well.
  return 1;
}

int IgnoreTiffWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

using PageSink = std::function<void(GrayImage&&)>;

void TiffPages(const std::string& path, const PageSink& sink) {
  // Declared before the handle because the error handler writes here through a raw pointer: locals
  // are destroyed in reverse order, so the string outlives the TIFF and its closing.
  std::string reason;
  std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> options(TIFFOpenOptionsAlloc());
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepTiffError, &reason);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreTiffWarning, nullptr);
  std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpenExt(path.c_str(), "r", options.get()));
  if (!tiff) throw PageReadError("файл TIFF не читается: " + reason);
  size_t number = 0;
  // Opening the file already loads the first directory, so the page is read before
  // TIFFReadDirectory moves on; a plain while loop would skip page one.
  do {
    ++number;
    // The zeros remain if a tag is missing, and CheckSize then refuses the page.
    uint32_t w = 0, h = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &h);
    CheckSize(w, h);
    std::vector<uint32_t> rgba(static_cast<size_t>(w) * h);
    // The top-left orientation gives rows from top to bottom, as GrayImage needs; libtiff's plain
    // RGBA call starts at the bottom. The final 0 lets decoding go on past damaged data where
    // libtiff can.
    if (!TIFFReadRGBAImageOriented(tiff.get(), w, h, rgba.data(), ORIENTATION_TOPLEFT, 0))
      throw PageReadError("страница " + std::to_string(number) + " файла TIFF не читается: " +
                          reason);
    GrayImage page{static_cast<int>(w), static_cast<int>(h), std::vector<uint8_t>(rgba.size())};
    for (size_t i = 0; i < rgba.size(); ++i)
      page.pixels[i] = Luma(TIFFGetR(rgba[i]), TIFFGetG(rgba[i]), TIFFGetB(rgba[i]));
    rgba = {};
    sink(std::move(page));
  } while (TIFFReadDirectory(tiff.get()));
}

void PdfPages(const std::string& path, const PageSink& sink) {
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
  if (!doc) throw PageReadError("файл PDF не читается");
  // A document that needs a password still loads as an object, so this has to be asked before its
  // pages are used.
  if (doc->is_locked()) throw PageReadError("файл PDF защищён паролем");
  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_gray8);
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) throw PageReadError("страница " + std::to_string(i + 1) + " файла PDF не читается");
    // A page too large for kMaxPixels at 300 dpi is rasterised at the resolution that fits.
    const poppler::rectf box = page->page_rect();
    // The page box is in points, 72 to the inch, so this is an area in square inches.
    const double inches = box.width() / 72 * box.height() / 72;
    // Pixels grow with the square of the resolution, hence the root. An A4 page of about 97 square
    // inches could take some 900 dpi and gets 300; one of 100 by 100 inches gets sqrt(80000000 /
    // 10000), about 89.
    const double dpi =
        inches > 0 ? std::min(kPdfDpi, std::sqrt(static_cast<double>(kMaxPixels) / inches)) : 0;
    // A page of 200 by 200 inches would get about 45 dpi and is refused. An empty box has dpi 0
    // and ends here too.
    if (dpi < 50)
      throw PageReadError("страница " + std::to_string(i + 1) + " файла PDF слишком велика");
    const poppler::image image = renderer.render_page(page.get(), dpi, dpi);
    if (!image.is_valid())
      throw PageReadError("страница " + std::to_string(i + 1) + " файла PDF не отрисовывается");
    GrayImage gray{image.width(), image.height(), {}};
    gray.pixels.resize(static_cast<size_t>(gray.width) * gray.height);
    // Copied row by row because poppler's rows may be padded beyond the width, while GrayImage has
    // no padding.
    for (int y = 0; y < gray.height; ++y)
      std::memcpy(&gray.pixels[static_cast<size_t>(y) * gray.width],
                  image.const_data() + static_cast<size_t>(y) * image.bytes_per_row(),
                  static_cast<size_t>(gray.width));
    sink(std::move(gray));
  }
}

void PngPages(const std::string& path, const PageSink& sink) {
  png_image png;
  // The simplified libpng interface requires a zeroed structure with the version set before the
  // first call.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str()))
    throw PageReadError(std::string("файл PNG не читается: ") + png.message);
  // Takes over only after a successful start, so libpng's read state is released if the size check
  // or the decoding raises.
  std::unique_ptr<png_image, void (*)(png_image*)> owner(&png, png_image_free);
  CheckSize(png.width, png.height);
  // Set before the buffer is sized, since PNG_IMAGE_SIZE depends on the format; here it makes one
  // byte per pixel.
  png.format = PNG_FORMAT_GRAY;
  GrayImage page{static_cast<int>(png.width), static_cast<int>(png.height), {}};
  page.pixels.resize(PNG_IMAGE_SIZE(png));
  // Transparent areas count as paper: composed over white.
  png_color white{255, 255, 255};
  if (!png_image_finish_read(&png, &white, page.pixels.data(), 0, nullptr))
    throw PageReadError(std::string("файл PNG не читается: ") + png.message);
  owner.reset();
  sink(std::move(page));
}

// The manager must stay the first member: error_exit receives a pointer to it and casts that back
// to the whole structure.
struct JpegFailure {
  jpeg_error_mgr manager;
  jmp_buf back;
  char message[JMSG_LENGTH_MAX];
};

void JpegPages(const std::string& path, const PageSink& sink) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) throw PageReadError(std::strerror(errno));
  jpeg_decompress_struct jpeg;
  JpegFailure failure{};
  jpeg.err = jpeg_std_error(&failure.manager);
  failure.manager.output_message = [](j_common_ptr) {};  // warnings: the page is read anyway
  // libjpeg requires that this handler does not return. It formats the message while the decoder
  // still exists, then jumps back to the setjmp below.
  failure.manager.error_exit = [](j_common_ptr info) {
    auto* f = reinterpret_cast<JpegFailure*>(info->err);
    (*info->err->format_message)(info, f->message);
    longjmp(f->back, 1);
  };
  GrayImage page;
  // No C++ object with a destructor is made between setjmp and the library's calls.
  if (setjmp(failure.back)) {
    jpeg_destroy_decompress(&jpeg);
    throw PageReadError(std::string("файл JPEG не читается: ") + failure.message);
  }
  // Called after setjmp because creating the decoder can already end in error_exit, which needs a
  // valid place to jump to.
  jpeg_create_decompress(&jpeg);
  jpeg_stdio_src(&jpeg, file.get());
  jpeg_read_header(&jpeg, TRUE);
  // Set after the header, which fills in the defaults, and before decompression starts, which
  // fixes the output format at one byte per pixel.
  jpeg.out_color_space = JCS_GRAYSCALE;
  // Tested before decompression starts and the pixels are allocated. The decoder is destroyed
  // first because CheckSize leaves by an exception.
  if (static_cast<uint64_t>(jpeg.image_width) * jpeg.image_height > kMaxPixels ||
      jpeg.image_width == 0) {
    jpeg_destroy_decompress(&jpeg);
    CheckSize(jpeg.image_width, jpeg.image_height);
  }
  jpeg_start_decompress(&jpeg);
  page.width = static_cast<int>(jpeg.output_width);
  page.height = static_cast<int>(jpeg.output_height);
  page.pixels.resize(static_cast<size_t>(page.width) * page.height);
  // The library advances output_scanline itself with each row read, so it serves as both loop
  // counter and row index.
  while (jpeg.output_scanline < jpeg.output_height) {
    JSAMPROW row = &page.pixels[static_cast<size_t>(jpeg.output_scanline) * page.width];
    jpeg_read_scanlines(&jpeg, &row, 1);
  }
  jpeg_finish_decompress(&jpeg);
  // The decoder goes before the file it reads from, and both are released before the page is
  // handed over.
  jpeg_destroy_decompress(&jpeg);
  file.reset();
  sink(std::move(page));
}

}  // namespace

// The kind is decided by content alone; the file's extension plays no part. Each test asks for a
// match at position 0, so it checks a prefix.
void ReadPages(const std::string& path, const std::function<void(GrayImage&&)>& page) {
  const std::string head = Head(path);
  // The second signature contains a zero byte, so its length is given; a plain literal would end
  // after "MM".
  if (head.rfind("II*", 0) == 0 || head.rfind(std::string("MM\0*", 4), 0) == 0)
    return TiffPages(path, page);
  if (head.rfind("%PDF", 0) == 0) return PdfPages(path, page);
  if (head.rfind("\x89PNG", 0) == 0) return PngPages(path, page);
  if (head.rfind("\xFF\xD8\xFF", 0) == 0) return JpegPages(path, page);
  throw PageReadError("не TIFF, PDF, PNG или JPEG");
}

}  // namespace kavrinprt
