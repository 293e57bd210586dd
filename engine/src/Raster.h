#pragma once
// Output files: sheets composed onto their page images, written as TIFF pages or PDF pages
// through pending files put in place only when everything succeeded.
#include <cairo.h>
#include <tiffio.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CairoHolders.h"
#include "PendingFile.h"
#include "SheetPainter.h"
#include "Template.h"

namespace morvapdoc {

// Composes sheets onto page images at the page's resolution.
class SheetCompositor {
 public:
  // The finished page: the page image with the plan's cleared areas white and its ink added.
  const PageImage& Compose(const PageImage& page, const SheetPlan& plan);

 private:
  // Draws the plan's texts through a context on `target`: true when glyphs were filled on it.
  bool PaintTextsOn(cairo_surface_t* target, const PageImage& page, const SheetPlan& plan);

  // Coverage of the glyphs not drawn from bitmaps, made the first time a sheet has such
  // glyphs; clear between sheets.
  CairoSurface overlay_;
  bool overlayDirty_ = false;
  CairoSurface probe_;  // one dot: the target of the first drawing of a sheet's texts
  PageImage result_;
};

// A multi-page TIFF written to an open descriptor; write failures keep their errno.
class TiffWriter {
 public:
  TiffWriter(int fd, const std::string& name);
  ~TiffWriter();
  // `form` is the template page the sheet was composed on: rows left as they are there are
  // copied from its code instead of coded again. Null: every row is coded.
  void AddPage(const PageImage& page, const PageImage* form, const std::string& code, int pageIndex,
               int pageCount);
  void Finish();  // fails when any write failed

 private:
  [[noreturn]] void FailWrite();
  static tmsize_t Write(thandle_t, void*, tmsize_t);
  static tmsize_t Read(thandle_t, void*, tmsize_t);
  static toff_t Seek(thandle_t, toff_t, int);
  static int Close(thandle_t);
  static toff_t Size(thandle_t);
  static int OnError(TIFF*, void*, const char*, const char*, va_list);

  int fd_;
  std::string name_;
  TIFF* tiff_ = nullptr;
  int errno_ = 0;
  std::string tiffError_;
};

// A PDF of sheets at their true paper size, streamed to a descriptor or into memory. Each
// page image is embedded once however many sheets use it.
class PdfWriter {
 public:
  PdfWriter(int fd, std::string* memory, const std::string& name);
  ~PdfWriter();
  void AddPage(int templatePage, const PageImage& page, const SheetPlan& plan);
  void Finish();

 private:
  static cairo_status_t Write(void* self, const unsigned char* data, unsigned int length);
  cairo_surface_t* PageSurface(int templatePage, const PageImage& page);

  int fd_;
  std::string* memory_;
  std::string name_;
  int errno_ = 0;
  cairo_surface_t* surface_ = nullptr;
  std::map<int, cairo_surface_t*> pageImages_;
  std::vector<std::unique_ptr<std::string>> ids_;
};

}  // namespace morvapdoc
