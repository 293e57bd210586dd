// The straightforward pipeline as a program of its own, the reference of the whole-process
// row: it reads a description of a document's sheets (bench_describe), the form pages with
// libtiff, draws every sheet with cairo, pango and zint and writes the sheets as a
// multi-page G4 TIFF (or a PDF), put in place durably, as `kavrinprt render` does.
//   bench_pipeline SHEETS.txt OUTPUT.tif|OUTPUT.pdf
//   bench_pipeline --start-only   (starts and ends: the cost of loading it)
#include <cairo-pdf.h>
#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "pipeline.h"

namespace {

// One bilevel page of the A1 image as G4 (ink is black: min-is-white, bits first pixel high).
void WriteG4Page(TIFF* out, cairo_surface_t* page, const pipeline::Form& form) {
  const int width = cairo_image_surface_get_width(page),
            height = cairo_image_surface_get_height(page);
  pipeline::SetG4PageFields(out, width, height, form.xdpi, form.ydpi);
  cairo_surface_flush(page);
  const unsigned char* data = cairo_image_surface_get_data(page);
  const int stride = cairo_image_surface_get_stride(page);
  const uint8_t* reversed = pipeline::BitReversal();
  std::vector<uint8_t> row(size_t(width + 7) / 8);
  for (int y = 0; y < height; ++y) {
    const unsigned char* in = data + size_t(y) * size_t(stride);
    for (size_t i = 0; i < row.size(); ++i) row[i] = reversed[in[i]];
    TIFFWriteScanline(out, row.data(), uint32_t(y), 0);
  }
  TIFFWriteDirectory(out);
}

}  // namespace

int main(int argc, char** argv) {
  // Started and ended only: what loading the program and its libraries costs.
  if (argc == 2 && std::string(argv[1]) == "--start-only") return 0;
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_pipeline SHEETS.txt OUTPUT.tif|OUTPUT.pdf\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "bench_pipeline: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  std::string formPath;
  const std::vector<pipeline::Sheet> sheets = pipeline::ReadDescription(text, formPath);
  const std::string target = argv[2];
  const bool pdf = target.size() > 4 && target.compare(target.size() - 4, 4, ".pdf") == 0;
  // Written under a staged name and put in place durably, as the engine's file is.
  const size_t slash = target.rfind('/') + 1;  // 0 when there is none
  const std::string staged = target.substr(0, slash) + "." + target.substr(slash);

  std::map<int, pipeline::Form> forms;  // each form page read once per document
  const auto form = [&](int page) -> const pipeline::Form& {
    pipeline::Form& f = forms[page];
    if (!f.surface) f = pipeline::ReadForm(formPath, page);
    return f;
  };
  if (pdf) {
    const pipeline::Form& first = form(sheets.at(0).formPage);
    cairo_surface_t* surface = cairo_pdf_surface_create(
        staged.c_str(), first.width * 72.0 / first.xdpi, first.height * 72.0 / first.ydpi);
    cairo_t* cr = cairo_create(surface);
    {
      pipeline::Painter painter(cr, false);
      for (const pipeline::Sheet& sheet : sheets) {
        const pipeline::Form& f = form(sheet.formPage);
        cairo_pdf_surface_set_size(surface, f.width * 72.0 / f.xdpi, f.height * 72.0 / f.ydpi);
        painter.Draw(sheet, f);
        cairo_show_page(cr);
      }
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!ok) return 1;
  } else {
    TIFF* out = TIFFOpen(staged.c_str(), "w");
    if (!out) return 1;
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A1, 1, 1);
    cairo_t* none = cairo_create(scratch);
    {
      pipeline::Painter painter(none, true);
      for (const pipeline::Sheet& sheet : sheets) {
        const pipeline::Form& f = form(sheet.formPage);
        cairo_surface_t* page = pipeline::PageFrom(f);
        cairo_t* cr = cairo_create(page);
        cairo_scale(cr, f.xdpi / 72.0, f.ydpi / 72.0);
        painter.Use(cr);
        painter.DrawOver(sheet, f.xdpi, f.ydpi);
        cairo_destroy(cr);
        WriteG4Page(out, page, f);
        cairo_surface_destroy(page);
      }
      painter.Use(none);
    }
    cairo_destroy(none);
    cairo_surface_destroy(scratch);
    TIFFClose(out);
  }
  for (auto& [page, f] : forms) pipeline::FreeForm(f);
  const int fd = open(staged.c_str(), O_RDONLY | O_CLOEXEC);
  pipeline::SyncAndPutInPlace(fd, staged, target);
  close(fd);
  return 0;
}
