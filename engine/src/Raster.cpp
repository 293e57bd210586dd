#include "Raster.h"

#include "Glyphs.h"

#include <cairo-pdf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "CairoHolders.h"
#include "EngineState.h"
#include "G4.h"
#include "kavrinprt/Version.h"

namespace morvapdoc {
namespace {

// Bit-reversed bytes: the gathered high bits of eight ink bytes have the first pixel lowest.
constexpr auto kReversed = [] {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i)
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) table[static_cast<size_t>(i)] |= static_cast<uint8_t>(0x80 >> b);
  return table;
}();

}  // namespace

// ---- SheetCompositor

bool SheetCompositor::PaintTextsOn(cairo_surface_t* target, const PageImage& page,
                                   const SheetPlan& plan) {
  const CairoContext context(cairo_create(target));
  cairo_t* cr = context.get();
  cairo_scale(cr, page.xdpi / 72.0, page.ydpi / 72.0);
  // A bilevel page keeps only ink of at least half coverage: sampling each dot's centre
  // gives the same and is far cheaper than antialiased coverage.
  if (page.bilevel) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_tolerance(cr, 0.25);
  const GlyphRaster raster{result_.pixels.data(), page.stride, page.width, page.height,
                           page.bilevel, {}};
  const bool filled = PaintTexts(cr, plan, &raster);
  const cairo_status_t status = cairo_status(cr);
  if (status != CAIRO_STATUS_SUCCESS) Fail(MORVAPDOC_E_OUTPUT, cairo_status_to_string(status));
  return filled;
}

const PageImage& SheetCompositor::Compose(const PageImage& page, const SheetPlan& plan) {
  if (!probe_) probe_ = DrawableSurface(CAIRO_FORMAT_A8, 1, 1);
  result_.width = page.width, result_.height = page.height;
  result_.xdpi = page.xdpi, result_.ydpi = page.ydpi;
  result_.bilevel = page.bilevel, result_.stride = page.stride;
  result_.pixels = page.pixels;

  uint8_t* out = result_.pixels.data();
  // Paints the dots [x0, x0 + w) x [y0, y0 + h) white or black, whole bytes at once.
  const auto fill = [&](int x0, int y0, int w, int h, bool black) {
    const int x1 = std::min(x0 + w, page.width), y1 = std::min(y0 + h, page.height);
    x0 = std::max(0, x0), y0 = std::max(0, y0);
    if (x1 <= x0) return;
    for (int y = y0; y < y1; ++y) {
      uint8_t* row = out + static_cast<size_t>(y) * page.stride;
      if (!page.bilevel) {
        std::memset(row + x0, black ? 0 : 255, static_cast<size_t>(x1 - x0));
        continue;
      }
      // The first and last bytes in part, those between whole.
      const int first = x0 >> 3, last = (x1 - 1) >> 3;
      auto head = static_cast<uint8_t>(0xFF >> (x0 & 7));
      const auto tail = static_cast<uint8_t>(0xFF << (7 - ((x1 - 1) & 7)));
      if (first == last) head &= tail;
      const auto paint = [black](uint8_t& byte, uint8_t mask) {
        byte = black ? byte | mask : byte & static_cast<uint8_t>(~mask);
      };
      paint(row[first], head);
      if (first == last) continue;
      std::memset(row + first + 1, black ? 0xFF : 0, static_cast<size_t>(last - first - 1));
      paint(row[last], tail);
    }
  };
  for (const auto& r : plan.cleared) fill(r.x, r.y, r.width, r.height, false);
  // Symbols go straight into the page: their modules are whole dots.
  for (const auto& s : plan.symbols)
    for (int r = 0; r < s.rows; ++r) {
      const uint8_t* m = s.modules.data() + static_cast<size_t>(r) * s.columns;
      for (int c = 0; c < s.columns;) {
        if (!m[c]) {
          ++c;
          continue;
        }
        int end = c;
        while (end < s.columns && m[end]) ++end;
        fill(s.x + c * s.moduleX, s.y + r * s.rowHeight * s.moduleY, (end - c) * s.moduleX,
             s.rowHeight * s.moduleY, true);
        c = end;
      }
    }
  for (const auto& s : plan.symbols)
    for (const DarkBar& b : ShoulderBars(s)) fill(b.x, b.y, b.width, b.height, true);
  // Texts go straight onto the page from glyph bitmaps; only the glyphs too large for a
  // bitmap or cut by their box are filled on a page-sized overlay and composed after. Most
  // sheets have none, so their texts are drawn through a one-dot surface first, and a sheet
  // that has such glyphs is drawn again on the overlay (bitmap ink drawn twice is the same:
  // dots are only ever darkened). The overlay is made then, and the thread keeps it.
  if (!PaintTextsOn(probe_.get(), page, plan)) return result_;
  if (!overlay_ || cairo_image_surface_get_width(overlay_.get()) != page.width ||
      cairo_image_surface_get_height(overlay_.get()) != page.height) {
    overlay_.reset();  // the old size's memory goes before the new is asked for
    overlay_ = DrawableSurface(CAIRO_FORMAT_A8, page.width, page.height);
    overlayDirty_ = false;  // made clear
  }
  cairo_surface_t* overlay = overlay_.get();
  if (overlayDirty_) {  // a sheet that failed left ink in it
    cairo_surface_flush(overlay);
    std::memset(cairo_image_surface_get_data(overlay), 0,
                static_cast<size_t>(cairo_image_surface_get_stride(overlay)) * page.height);
    cairo_surface_mark_dirty(overlay);
  }
  overlayDirty_ = true;
  PaintTextsOn(overlay, page, plan);
  cairo_surface_flush(overlay);
  uint8_t* ink = cairo_image_surface_get_data(overlay);
  const int inkStride = cairo_image_surface_get_stride(overlay);
  // Only the areas drawn into are composed and cleared again for the next sheet.
  for (const auto& r : plan.dirty) {
    for (int y = r.y; y < r.y + r.height; ++y) {
      uint8_t* src = ink + static_cast<size_t>(y) * inkStride;
      uint8_t* row = out + static_cast<size_t>(y) * page.stride;
      if (page.bilevel) {
        // Eight ink bytes at a time become one byte of the page (ink >= 128 is black).
        for (int x = r.x & ~7; x < r.x + r.width; x += 8) {
          uint8_t bits = 0;
          if (x + 8 <= inkStride) {
            uint64_t v;
            std::memcpy(&v, src + x, sizeof v);
            if (!v) continue;
            bits = kReversed[((v & 0x8080808080808080ULL) * 0x0002040810204081ULL) >> 56];
          } else {
            for (int k = 0; x + k < inkStride; ++k)
              if (src[x + k] >= 128) bits |= static_cast<uint8_t>(0x80 >> k);
          }
          row[x >> 3] |= bits;
        }
      } else {
        for (int x = r.x; x < r.x + r.width; ++x)
          if (src[x]) row[x] = std::min<uint8_t>(row[x], static_cast<uint8_t>(255 - src[x]));
      }
      std::memset(src + r.x, 0, static_cast<size_t>(r.width));
    }
  }
  cairo_surface_mark_dirty(overlay);
  overlayDirty_ = false;
  return result_;
}

// ---- TiffWriter

tmsize_t TiffWriter::Write(thandle_t h, void* data, tmsize_t size) {
  auto* self = static_cast<TiffWriter*>(h);
  const auto* p = static_cast<const char*>(data);
  tmsize_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(self->fd_, p + done, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      self->errno_ = n < 0 ? errno : ENOSPC;
      return -1;
    }
    done += n;
  }
  return done;
}

tmsize_t TiffWriter::Read(thandle_t h, void* data, tmsize_t size) {
  return ::read(static_cast<TiffWriter*>(h)->fd_, data, static_cast<size_t>(size));
}

toff_t TiffWriter::Seek(thandle_t h, toff_t offset, int whence) {
  const off_t at = ::lseek(static_cast<TiffWriter*>(h)->fd_, static_cast<off_t>(offset), whence);
  return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}

int TiffWriter::Close(thandle_t) {
  return 0;
}  // the descriptor belongs to the PendingFile

toff_t TiffWriter::Size(thandle_t h) {
  struct stat st;
  return fstat(static_cast<TiffWriter*>(h)->fd_, &st) == 0 ? static_cast<toff_t>(st.st_size) : 0;
}

int TiffWriter::OnError(TIFF*, void* self, const char*, const char* fmt, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  if (self) static_cast<TiffWriter*>(self)->tiffError_ = text;
  return 1;
}

static int NoWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

static int NoMap(thandle_t, void**, toff_t*) {
  return 0;
}
static void NoUnmap(thandle_t, void*, toff_t) {}

TiffWriter::TiffWriter(int fd, const std::string& name) : fd_(fd), name_(name) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, &TiffWriter::OnError, this);
  TIFFOpenOptionsSetWarningHandlerExtR(options, &NoWarning, nullptr);
  tiff_ = TIFFClientOpenExt(name.c_str(), "w", this, &Read, &Write, &Seek, &Close, &Size, &NoMap,
                            &NoUnmap, options);
  TIFFOpenOptionsFree(options);
  if (!tiff_) FailWrite();
}

TiffWriter::~TiffWriter() {
  if (tiff_) TIFFClose(tiff_);
}

void TiffWriter::FailWrite() {
  if (errno_) FailSystem(errno_, "Ошибка записи файла «" + name_ + "»");
  Fail(MORVAPDOC_E_OUTPUT,
       "Ошибка записи файла «" + name_ + "»" + (tiffError_.empty() ? "" : ": " + tiffError_));
}

void TiffWriter::AddPage(const PageImage& page, const PageImage* form, const std::string& code,
                         int pageIndex, int pageCount) {
  TIFF* t = tiff_;
  TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(page.width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.height));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t{1});
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(page.xdpi));
  TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(page.ydpi));
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(pageIndex),
               static_cast<uint16_t>(pageCount));
  TIFFSetField(t, TIFFTAG_SOFTWARE, "MORVAPDOCh " KAVRINPRT_VERSION_TEXT);
  if (!code.empty()) TIFFSetField(t, TIFFTAG_PAGENAME, code.c_str());
  uint32_t rowsPerStrip;
  if (page.bilevel) {
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t{1});
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    rowsPerStrip = static_cast<uint32_t>(std::max(1, 64 * 1024 / std::max(1, page.stride)));
  } else {
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t{8});
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    rowsPerStrip = static_cast<uint32_t>(std::max(1, 256 * 1024 / std::max(1, page.stride)));
  }
  rowsPerStrip = std::min<uint32_t>(rowsPerStrip, static_cast<uint32_t>(page.height));
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  thread_local std::vector<uint8_t> strip;
  if (page.bilevel) {
    // G4 strips are coded here, copying the code of the rows the sheet left as on its form.
    const bool sameForm = form && form->bilevel && form->width == page.width &&
                          form->height == page.height && form->stride == page.stride;
    const auto formCode = sameForm ? FormCode(*form, static_cast<int>(rowsPerStrip)) : nullptr;
    for (uint32_t row = 0, s = 0; row < static_cast<uint32_t>(page.height);
         row += rowsPerStrip, ++s) {
      const uint32_t rows =
          std::min<uint32_t>(rowsPerStrip, static_cast<uint32_t>(page.height) - row);
      EncodeStrip(page, static_cast<int>(row), static_cast<int>(rows), formCode ? form : nullptr,
                  formCode ? &formCode->strips[s] : nullptr, strip);
      if (TIFFWriteRawStrip(t, s, strip.data(), static_cast<tmsize_t>(strip.size())) < 0)
        FailWrite();
    }
  } else {
    // libtiff's predictor works in place, so strips are encoded from a copy.
    for (uint32_t row = 0, s = 0; row < static_cast<uint32_t>(page.height);
         row += rowsPerStrip, ++s) {
      const uint32_t rows =
          std::min<uint32_t>(rowsPerStrip, static_cast<uint32_t>(page.height) - row);
      const uint8_t* src = page.pixels.data() + static_cast<size_t>(row) * page.stride;
      const size_t bytes = static_cast<size_t>(rows) * page.stride;
      strip.assign(src, src + bytes);
      if (TIFFWriteEncodedStrip(t, s, strip.data(), static_cast<tmsize_t>(bytes)) < 0) FailWrite();
    }
  }
  if (!TIFFWriteDirectory(t)) FailWrite();
}

void TiffWriter::Finish() {
  TIFF* t = tiff_;
  tiff_ = nullptr;
  if (TIFFFlush(t) != 1) {
    TIFFClose(t);
    FailWrite();
  }
  TIFFClose(t);
  if (errno_ || !tiffError_.empty()) FailWrite();
}

// ---- PdfWriter

cairo_status_t PdfWriter::Write(void* closure, const unsigned char* data, unsigned int length) {
  auto* self = static_cast<PdfWriter*>(closure);
  if (self->memory_) {
    self->memory_->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  }
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(self->fd_, data + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      self->errno_ = n < 0 ? errno : ENOSPC;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    done += static_cast<size_t>(n);
  }
  return CAIRO_STATUS_SUCCESS;
}

PdfWriter::PdfWriter(int fd, std::string* memory, const std::string& name)
    : fd_(fd), memory_(memory), name_(name) {
  surface_ = cairo_pdf_surface_create_for_stream(&PdfWriter::Write, this, 595, 842);
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR,
                                 "MORVAPDOCh " KAVRINPRT_VERSION_TEXT);
}

// A PDF surface embeds its fonts when it is finished: it is finished and destroyed, and
// its text drawn, under the lock of cairo's fonts.
PdfWriter::~PdfWriter() {
  const auto fonts = LockCairoFonts();
  for (auto& [page, surface] : pageImages_) cairo_surface_destroy(surface);
  if (surface_) cairo_surface_destroy(surface_);
}

cairo_surface_t* PdfWriter::PageSurface(int templatePage, const PageImage& page) {
  if (auto found = pageImages_.find(templatePage); found != pageImages_.end()) return found->second;
  // The page image is a mask painted black: a 1-bit stencil for bilevel pages, an 8-bit one
  // (ink = 255 - gray) for gray pages.
  const cairo_format_t format = page.bilevel ? CAIRO_FORMAT_A1 : CAIRO_FORMAT_A8;
  CairoSurface owned = DrawableSurface(format, page.width, page.height);
  cairo_surface_t* s = owned.get();
  pageImages_[templatePage] = owned.release();
  cairo_surface_flush(s);
  uint8_t* dst = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < page.height; ++y) {
    const uint8_t* src = page.pixels.data() + static_cast<size_t>(y) * page.stride;
    uint8_t* row = dst + static_cast<size_t>(y) * stride;
    if (page.bilevel) {
      // cairo's A1 keeps the first pixel in the lowest bit of each 32-bit word: on a
      // little-endian machine, the lowest bit of each byte.
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      std::memcpy(row, src, static_cast<size_t>(page.stride));
#else
      for (int i = 0; i < page.stride; ++i) row[i] = kReversed[src[i]];
#endif
    } else {
      for (int x = 0; x < page.width; ++x) row[x] = static_cast<uint8_t>(255 - src[x]);
    }
  }
  cairo_surface_mark_dirty(s);
  auto id = std::make_unique<std::string>("page-image-" + std::to_string(templatePage));
  cairo_surface_set_mime_data(s, CAIRO_MIME_TYPE_UNIQUE_ID,
                              reinterpret_cast<const unsigned char*>(id->data()), id->size(),
                              nullptr, nullptr);
  ids_.push_back(std::move(id));
  return s;
}

void PdfWriter::AddPage(int templatePage, const PageImage& page, const SheetPlan& plan) {
  cairo_pdf_surface_set_size(surface_, page.width * 72.0 / page.xdpi,
                             page.height * 72.0 / page.ydpi);
  const auto fonts = LockCairoFonts();
  // Held so that a failure while drawing (thrown) leaves no context behind.
  const CairoContext context(cairo_create(surface_));
  cairo_t* cr = context.get();
  cairo_save(cr);
  cairo_scale(cr, 72.0 / page.xdpi, 72.0 / page.ydpi);
  {
    const CairoPattern mask(cairo_pattern_create_for_surface(PageSurface(templatePage, page)));
    cairo_pattern_set_filter(mask.get(), CAIRO_FILTER_NEAREST);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_mask(cr, mask.get());
  }
  cairo_restore(cr);
  PaintSymbols(cr, plan);
  PaintTexts(cr, plan, nullptr);
  cairo_show_page(cr);
  const cairo_status_t status = cairo_status(cr);
  if (status != CAIRO_STATUS_SUCCESS) {
    if (errno_) FailSystem(errno_, "Ошибка записи файла «" + name_ + "»");
    Fail(MORVAPDOC_E_OUTPUT,
         "Ошибка записи файла «" + name_ + "»: " + cairo_status_to_string(status));
  }
}

void PdfWriter::Finish() {
  const auto fonts = LockCairoFonts();
  cairo_surface_finish(surface_);
  const cairo_status_t status = cairo_surface_status(surface_);
  if (errno_) FailSystem(errno_, "Ошибка записи файла «" + name_ + "»");
  if (status != CAIRO_STATUS_SUCCESS)
    Fail(MORVAPDOC_E_OUTPUT,
         "Ошибка записи файла «" + name_ + "»: " + cairo_status_to_string(status));
}

}  // namespace morvapdoc
