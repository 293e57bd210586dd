// The rendering engine against libtiff alone: one synthetic A4 form at 200 dpi with 120
// values (40 of them comb fields) and one PDF417 of about 900 bytes, rendered to G4 TIFF and
// to PDF, beside libtiff decoding and re-encoding the same finished sheet as G4, and beside a
// straightforward cairo + pango + zint pipeline drawing the same sheets into a PDF.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <pango/pangocairo.h>
#include <tiffio.h>
#include <unistd.h>
#include <zint.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "MORVAPDOCh.h"
#include "pipeline.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1654, kHeight = 2339;  // A4 at 200 dpi
constexpr double kDpi = 200;

std::u16string U16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = s[i];
    char32_t c = b;
    int n = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : 3;
    if (n) c = b & (0x3F >> n);
    ++i;
    for (int k = 0; k < n; ++k) c = (c << 6) | (s[i++] & 0x3F);
    if (c >= 0x10000) {
      out += char16_t(0xD800 + ((c - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

struct Fixture {
  fs::path dir, templ, filled;
  std::u16string document;
  std::map<int, std::u16string> documents;  // by number of sheets, made on first use
  Fixture() {
    dir = fs::temp_directory_path() / ("bench-engine-" + std::to_string(getpid()));
    fs::create_directories(dir);
    templ = dir / "form.tif";
    WriteForm();
    filled = dir / "filled.tif";
    Render(DocumentOf(1), filled);
  }
  ~Fixture() { fs::remove_all(dir); }

  void WriteForm() {
    RegisterTagsMORVAPDOC();
    TIFF* t = TIFFOpen(templ.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(kWidth));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(kHeight));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(kHeight));
    TIFFSetField(t, TIFFTAG_XRESOLUTION, float(kDpi));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, float(kDpi));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_PAGENAME, "11510011");
    TIFFSetField(t, 50400,
                 "<LAYOUT><DEFAULT><PDF417 left=\"10\" top=\"5\" width=\"190\" height=\"42\"/>"
                 "</DEFAULT></LAYOUT>");
    // Rows of boxes, as a form has: a frame per value, cell walls for the comb fields.
    std::vector<uint8_t> row((kWidth + 7) / 8);
    const auto mm = [](double v) { return int(v / 25.4 * kDpi); };
    for (int y = 0; y < kHeight; ++y) {
      std::fill(row.begin(), row.end(), 0);
      const auto set = [&](int x) { row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8)); };
      const int line = (y - mm(50)) % mm(6);
      if (y >= mm(50) && y < mm(290)) {
        for (int x = mm(10); x < mm(200); ++x)
          if (line == 0 || line == mm(6) - mm(1)) set(x);
        if (line > 0 && line < mm(5))
          for (int x = mm(10); x <= mm(200); x += mm(5)) set(x);
      }
      TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
    }
    TIFFWriteDirectory(t);
    TIFFClose(t);
  }

  const std::u16string& DocumentOf(int sheets) {
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    auto& doc = documents[sheets];
    if (doc.empty()) doc = U16(Document(sheets));
    return doc;
  }

  static std::string Document(int sheets) {
    std::string xml =
        "<DOCUMENT knd=\"1151001\" version=\"5.01000_00\" "
        "md5=\"0123456789ABCDEF0123456789ABCDEF\">";
    for (int s = 0; s < sheets; ++s) {
      xml += "<SHEET code=\"11510011\" pageNumber=\"" + std::to_string(s + 1) +
             "\" guid=\"A1B2C3D4500E4F5A6B7C8D9E0F1A2B3" + std::to_string(s % 10) + "\">";
      for (int i = 0; i < 120; ++i) {
        const int r = i / 3, c = i % 3;
        const double top = 50 + r * 6 + 0.5;
        const double left = 10 + c * 65;
        if (i % 3 == 0) {
          xml += "<DOCFIELD print=\"1\" incBarCode=\"1\" digits=\"12\" alignmentH=\"R\" left=\"" +
                 std::to_string(left) + "\" top=\"" + std::to_string(top) +
                 "\" width=\"60\" height=\"5\">" + std::to_string(7700000 + i * 37 + s) +
                 "</DOCFIELD>";
        } else {
          xml += "<DOCFIELD print=\"1\" incBarCode=\"1\" left=\"" + std::to_string(left) +
                 "\" top=\"" + std::to_string(top) + "\" width=\"60\" height=\"5\">Сумма " +
                 std::to_string(i) + "</DOCFIELD>";
        }
      }
      xml += "</SHEET>";
    }
    return xml + "</DOCUMENT>";
  }

  void Render(const std::u16string& doc, const fs::path& target) {
    const std::u16string path = U16(templ.string()), out = U16(target.string());
    if (InitMORVAPDOCW(path.c_str()) != 0 ||
        BuildPDocumentW(doc.c_str(), out.c_str(), u"", -1, 0, 0) != 0) {
      std::u16string message(1000, u' ');
      int32_t length = 1000;
      GetLastErrorMORVAPDOCW(message.data(), &length);
      message.resize(size_t(length));
      std::string text;
      for (char16_t c : message) text += c < 0x80 ? char(c) : '?';
      std::fprintf(stderr, "engine error %X: %s\n", unsigned(IsErrorMORVAPDOC(nullptr)),
                   text.c_str());
      std::abort();
    }
    FreeMORVAPDOC();
  }
};

Fixture& TheFixture() {
  static Fixture f;
  return f;
}

// libtiff alone: decode a page and encode it again as G4.
void LibtiffReadWrite(benchmark::State& state, const fs::path& source) {
  Fixture& f = TheFixture();
  const fs::path out = f.dir / ("copy" + std::to_string(state.thread_index()) + ".tif");
  std::vector<uint8_t> image;
  for (auto _ : state) {
    TIFF* in = TIFFOpen(source.c_str(), "r");
    const tmsize_t stripSize = TIFFStripSize(in);
    image.resize(size_t(stripSize) * TIFFNumberOfStrips(in));
    size_t at = 0;
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(in); ++s)
      at += size_t(TIFFReadEncodedStrip(in, s, image.data() + at, stripSize));
    TIFFClose(in);
    TIFF* t = TIFFOpen(out.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(kWidth));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(kHeight));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(kHeight));
    TIFFWriteEncodedStrip(t, 0, image.data(), tmsize_t(at));
    TIFFClose(t);
  }
  state.SetItemsProcessed(state.iterations());
}

// The finished sheet (the reference of the speed target) and the bare form page.
void BM_LibtiffReadWriteSheet(benchmark::State& state) {
  LibtiffReadWrite(state, TheFixture().filled);
}
void BM_LibtiffReadWriteForm(benchmark::State& state) {
  LibtiffReadWrite(state, TheFixture().templ);
}
BENCHMARK(BM_LibtiffReadWriteForm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffReadWriteSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffReadWriteSheet)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The whole engine call for a document of N sheets; items are sheets.
void RenderBench(benchmark::State& state, const char* extension) {
  Fixture& f = TheFixture();
  const std::u16string& doc = f.DocumentOf(static_cast<int>(state.range(0)));
  const fs::path out = f.dir / ("out" + std::to_string(state.thread_index()) + extension);
  for (auto _ : state) f.Render(doc, out);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RenderTiff(benchmark::State& state) {
  RenderBench(state, ".tif");
}
void BM_RenderPdf(benchmark::State& state) {
  RenderBench(state, ".pdf");
}
BENCHMARK(BM_RenderTiff)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPdf)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderTiff)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
// Threads each with their own open template: sheets per second should grow with them.
BENCHMARK(BM_RenderTiff)
    ->Arg(10)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// ---- The straightforward pipeline: the reference of the PDF target ---------------------------

// The bytes of a text in windows-1251 (the bench's texts are ASCII and Russian letters).
std::string Windows1251(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char b = utf8[i];
    if (b < 0x80) {
      out += char(b);
      continue;
    }
    const char32_t c = ((b & 0x1F) << 6) | (utf8[++i] & 0x3F);  // two-byte letters only
    out += c == 0x401 ? char(0xA8) : c == 0x451 ? char(0xB8) : char(0xC0 + (c - 0x410));
  }
  return out;
}

// A layout whose font sizes are points of the cairo units, as the engine's sizes are.
PangoLayout* PointLayout(cairo_t* cr) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  pango_cairo_context_set_resolution(pango_layout_get_context(layout), 72);
  pango_layout_context_changed(layout);
  return layout;
}

// The engine's identifier of a sheet's Macro PDF417 sequence (FNV-1a of its identifiers).
std::string SequenceId(int sheet) {
  uint64_t h = 1469598103934665603ULL;
  const std::string guid = "A1B2C3D4500E4F5A6B7C8D9E0F1A2B3" + std::to_string((sheet - 1) % 10);
  for (char c : "0123456789ABCDEF0123456789ABCDEF|" + guid + "|" + std::to_string(sheet))
    h = (h ^ uint8_t(c)) * 1099511628211ULL;
  char id[16];
  std::snprintf(id, sizeof id, "%03u%03u", unsigned(h % 900), unsigned((h / 900) % 900));
  return id;
}

// What the engine draws on each sheet of Fixture::Document, found once: the number of data
// columns of its PDF417 (read off the rendered sheet: 17 modules a column and 69 more) and
// the sizes its texts are fitted to (the engine's rules, with pango's metrics).
struct EngineSheet {
  std::vector<int> symbolModules;  // the width of each PDF417 of the sequence, row by row
  std::vector<int> dataColumns;
  int across = 1;
  double textSize = 10, cellSize = 14;
};

const EngineSheet& TheEngineSheet() {
  static const EngineSheet sheet = [] {
    EngineSheet e;
    TIFF* in = TIFFOpen(TheFixture().filled.c_str(), "r");
    std::vector<uint8_t> row(size_t(TIFFScanlineSize(in)));
    // The symbols of the sequence stand in a grid in the barcode box: a column of dots is
    // inked when a row of the box has ink there, a row when a column has. Within a symbol no
    // more than 3 modules in a row are blank all across (the end of its start pattern);
    // between two symbols, at least their quiet zones of 2 modules each.
    const auto dots = [](double mm) { return int(mm / 25.4 * kDpi); };
    const int top = dots(5), bottom = dots(47);
    std::vector<std::vector<bool>> ink;
    for (int y = 0; y < bottom; ++y) {  // G4 rows are read in order
      TIFFReadScanline(in, row.data(), uint32_t(y), 0);
      if (y < top) continue;
      ink.emplace_back(kWidth);
      for (int x = 0; x < kWidth; ++x) ink.back()[size_t(x)] = row[size_t(x) / 8] & (0x80 >> (x % 8));
    }
    TIFFClose(in);
    const int moduleDots = int(std::lround(kDpi / 100));
    const auto stretches = [&](int length, auto&& inked) {
      std::vector<std::pair<int, int>> out;
      for (int at = 0; at < length;) {
        if (!inked(at)) {
          ++at;
          continue;
        }
        int end = at;
        for (int blank = 0; end < length && blank < 4 * moduleDots; ++end)
          blank = inked(end) ? 0 : blank + 1;
        while (!inked(end - 1)) --end;
        out.push_back({at, end});
        at = end;
      }
      return out;
    };
    const auto columns = stretches(kWidth, [&](int x) {
      for (const auto& r : ink)
        if (r[size_t(x)]) return true;
      return false;
    });
    const auto rows = stretches(int(ink.size()), [&](int y) {
      for (int x = columns.at(0).first; x < columns[0].second; ++x)
        if (ink[size_t(y)][size_t(x)]) return true;
      return false;
    });
    e.across = int(columns.size());
    for (size_t i = 0; i < rows.size() * columns.size(); ++i) {
      const auto& [from, to] = columns[i % columns.size()];
      e.symbolModules.push_back((to - from) / moduleDots);
      e.dataColumns.push_back(((to - from) / moduleDots - 69) / 17);
    }
    // The engine's fit: a text at most 10 pt within its box less a pad; a comb digit at most
    // 14 pt, 0.8 of its cell wide and 0.85 of the box high.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A1, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    PangoLayout* layout = PointLayout(cr);
    const auto extents = [&](const char* font, const char* text, double& w, double& h) {
      PangoFontDescription* d = pango_font_description_from_string(font);
      pango_layout_set_font_description(layout, d);
      pango_layout_set_text(layout, text, -1);
      PangoRectangle logical;
      pango_layout_get_extents(layout, nullptr, &logical);
      w = logical.width / double(PANGO_SCALE), h = logical.height / double(PANGO_SCALE);
      pango_font_description_free(d);
    };
    const double pt = 72.0 / 25.4, boxW = 60 * pt, boxH = 5 * pt;
    const double pad = std::min(1.0, 0.08 * boxH);
    double w, h;
    extents("Liberation Sans 10", "Сумма 119", w, h);
    e.textSize = 0.9999 * std::min({10.0, (boxW - 2 * pad) * 10 / w, (boxH - 2 * pad) * 10 / h});
    extents("Liberation Mono 14", "0", w, h);
    e.cellSize = 14 * std::min({1.0, 0.8 * (boxW / 12) / w, 0.85 * boxH / h});
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    return e;
  }();
  return sheet;
}

// The symbols the engine draws for a barcode text: as many as it drew, the bytes in
// windows-1251 cut evenly, with the engine's columns, in its grid in the barcode box, two
// dots a module and rows of three modules.
std::vector<pipeline::Symbol> Symbols(const std::string& barcode, int sheet) {
  const EngineSheet& engine = TheEngineSheet();
  const std::string bytes = Windows1251(barcode);
  const int count = int(engine.dataColumns.size());
  const int x0 = int(std::ceil(10 / 25.4 * kDpi)), y0 = int(std::ceil(5 / 25.4 * kDpi));
  const int down = (count + engine.across - 1) / engine.across;
  const int cellW = (int(std::floor(200 / 25.4 * kDpi)) - x0) / engine.across;
  const int cellH = (int(std::floor(47 / 25.4 * kDpi)) - y0) / down;
  std::vector<pipeline::Symbol> out;
  for (int i = 0; i < count; ++i) {
    const size_t from = bytes.size() * size_t(i) / size_t(count);
    const size_t to = bytes.size() * size_t(i + 1) / size_t(count);
    pipeline::Symbol s;
    s.bytes = bytes.substr(from, to - from);
    s.eci = 22;  // windows-1251
    s.columns = engine.dataColumns[size_t(i)];
    s.modules = engine.symbolModules[size_t(i)];  // checked when encoded
    if (count > 1) s.index = i + 1, s.count = count, s.id = SequenceId(sheet);
    s.moduleX = s.moduleY = 2;
    s.x = x0 + (i % engine.across) * cellW + 2 * s.moduleX;  // inside the quiet zone
    s.y = y0 + (i / engine.across) * cellH + 2 * s.moduleY;
    out.push_back(std::move(s));
  }
  return out;
}

// The barcode text the engine makes of sheet s (from 0) of Fixture::Document.
std::string BarcodeText(int s) {
  std::string barcode = "PRT1|1151001|5.01000_00|0123456789ABCDEF0123456789ABCDEF|"
                        "A1B2C3D4500E4F5A6B7C8D9E0F1A2B3" + std::to_string(s % 10) +
                        "|11510011|" + std::to_string(s + 1) + "|120";
  for (int i = 0; i < 120; ++i)
    barcode += "\n" + (i % 3 == 0 ? std::to_string(7700000 + i * 37 + s) : "Сумма " + std::to_string(i));
  return barcode;
}

// Sheet s (from 0) of Fixture::Document as the engine draws it: the form, every value at
// the engine's size (comb fields a layout per cell), the engine's barcode symbols.
pipeline::Sheet PipelineSheet(int s) {
  const EngineSheet& engine = TheEngineSheet();
  const double pt = 72.0 / 25.4;  // points per millimetre
  pipeline::Sheet sheet;
  for (int i = 0; i < 120; ++i) {
    const int r = i / 3, c = i % 3;
    const double top = 50 + r * 6 + 0.5, left = 10 + c * 65;
    if (i % 3 == 0) {
      const std::string value = std::to_string(7700000 + i * 37 + s);
      const double cell = 60.0 / 12;
      const size_t first = 12 - value.size();
      for (size_t k = 0; k < value.size(); ++k)
        sheet.texts.push_back({"Liberation Mono", engine.cellSize,
                               (left + double(first + k) * cell + cell / 4) * pt, top * pt,
                               value.substr(k, 1)});
    } else {
      sheet.texts.push_back({"Liberation Sans", engine.textSize, left * pt + 1, top * pt,
                             "Сумма " + std::to_string(i)});
    }
  }
  sheet.symbols = Symbols(BarcodeText(s), s + 1);
  return sheet;
}

// The sheets drawn the plain way into a PDF, the form image embedded once per document.
void PipelinePdf(const pipeline::Form& form, int sheets, const fs::path& target) {
  const double pt = 72.0 / 25.4;
  cairo_surface_t* pdf = cairo_pdf_surface_create(target.c_str(), 210 * pt, 297 * pt);
  cairo_t* cr = cairo_create(pdf);
  {
    pipeline::Painter painter(cr, false);
    for (int s = 0; s < sheets; ++s) {
      painter.Draw(PipelineSheet(s), form);
      cairo_show_page(cr);
    }
  }
  cairo_destroy(cr);
  cairo_surface_finish(pdf);
  cairo_surface_destroy(pdf);
}

void BM_PipelinePdf(benchmark::State& state) {
  Fixture& f = TheFixture();
  const EngineSheet& engine = TheEngineSheet();
  state.counters["pdf417_symbols"] = double(engine.dataColumns.size());
  state.counters["pdf417_columns"] = engine.dataColumns.empty() ? 0 : engine.dataColumns[0];
  state.counters["text_pt"] = engine.textSize;
  state.counters["cell_pt"] = engine.cellSize;
  const fs::path out = f.dir / "pipeline.pdf";
  for (auto _ : state) {
    // The form is read for each document, as the engine reads its template page.
    pipeline::Form form = pipeline::ReadForm(f.templ, 1);
    PipelinePdf(form, static_cast<int>(state.range(0)), out);
    pipeline::FreeForm(form);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PipelinePdf)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// For bench/peers: the inputs of the comparable sheet (the form, the print document, the
// symbols as PNG images and where they and the texts go) ...
int WritePeerInputs(const fs::path& dir, int sheets) {
  Fixture& f = TheFixture();
  fs::create_directories(dir);
  fs::copy_file(f.templ, dir / "form.tif", fs::copy_options::overwrite_existing);
  std::ofstream(dir / "document.xml") << Fixture::Document(sheets);
  const EngineSheet& engine = TheEngineSheet();
  std::ofstream sheet(dir / "sheet.txt");
  sheet << "text_pt " << engine.textSize << "\ncell_pt " << engine.cellSize << "\n";
  for (int s = 0; s < sheets; ++s) {
    int i = 0;
    for (const pipeline::Symbol& symbol : Symbols(BarcodeText(s), s + 1)) {
      const pipeline::SymbolBits bits = pipeline::Encode(symbol);
      const std::string name = "symbol-" + std::to_string(s + 1) + "-" + std::to_string(++i) + ".png";
      // Black modules on white, as an image for any renderer.
      cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, bits.modules, bits.height);
      cairo_t* cr = cairo_create(picture);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_mask_surface(cr, bits.bits, 0, 0);
      cairo_destroy(cr);
      cairo_surface_write_to_png(picture, (dir / name).c_str());
      cairo_surface_destroy(picture);
      // The image's box in millimetres.
      const double mm = 25.4 / kDpi;
      sheet << "symbol " << s + 1 << " " << name << " " << symbol.x * mm << " " << symbol.y * mm
            << " " << bits.modules * symbol.moduleX * mm << " " << bits.height * symbol.moduleY * mm
            << "\n";
      cairo_surface_destroy(bits.bits);
    }
  }
  return 0;
}

// ... and one engine call on them as a process of its own.
int PeerRender(const fs::path& form, const fs::path& document, const fs::path& target) {
  std::ifstream in(document);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  const std::u16string path = U16(form.string()), out = U16(target.string()), doc = U16(text);
  if (InitMORVAPDOCW(path.c_str()) != 0 ||
      BuildPDocumentW(doc.c_str(), out.c_str(), u"", -1, 0, 0) != 0) {
    std::fprintf(stderr, "engine error %X\n", unsigned(IsErrorMORVAPDOC(nullptr)));
    return 1;
  }
  FreeMORVAPDOC();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--peer-inputs")
    return WritePeerInputs(argv[2], std::atoi(argv[3]));
  if (argc == 5 && std::string(argv[1]) == "--peer-render") return PeerRender(argv[2], argv[3], argv[4]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
