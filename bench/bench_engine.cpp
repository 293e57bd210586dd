// The rendering engine against libtiff alone: one synthetic A4 form at 200 dpi with 120
// values (40 of them comb fields) and one PDF417 of about 900 bytes, rendered to G4 TIFF and
// to PDF, beside libtiff decoding and re-encoding the same finished sheet as G4, and beside a
// straightforward cairo + pango + zint pipeline drawing the same sheets into a PDF.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <pango/pangocairo.h>
#include <fcntl.h>
#include <tiffio.h>
#include <spawn.h>
#include <sys/wait.h>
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
#include <thread>
#include <tuple>
#include <vector>

#include "MORVAPDOCh.h"
#include "pipeline.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1654, kHeight = 2339;  // A4 at 200 dpi
constexpr double kDpi = 200;
// The form's barcode box in millimetres: the engine stacks the sheet's text as two symbols.
constexpr double kBarcodeLeft = 10, kBarcodeTop = 5, kBarcodeWidth = 190, kBarcodeHeight = 42;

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

// One engine call: the template opened, the document drawn into `target`, the template
// released. A failure is printed with the engine's number and text.
bool EngineRender(const fs::path& form, const std::u16string& doc, const fs::path& target) {
  const std::u16string path = U16(form.string()), out = U16(target.string());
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
    return false;
  }
  FreeMORVAPDOC();
  return true;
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
    pipeline::SetG4PageFields(t, kWidth, kHeight, kDpi, kDpi);
    TIFFSetField(t, TIFFTAG_PAGENAME, "11510011");
    const std::string layout = "<LAYOUT><DEFAULT><PDF417 left=\"" + std::to_string(kBarcodeLeft) +
                               "\" top=\"" + std::to_string(kBarcodeTop) + "\" width=\"" +
                               std::to_string(kBarcodeWidth) + "\" height=\"" +
                               std::to_string(kBarcodeHeight) + "\"/></DEFAULT></LAYOUT>";
    TIFFSetField(t, 50400, layout.c_str());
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

  // The document of `sheets` sheets; a `variant` above 0 gives every value of its numbered
  // fields anew (seven digits, none met in the variants just before), as each declaration
  // printed brings its own figures.
  static std::string Document(int sheets, int variant = 0) {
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
                 "\" width=\"60\" height=\"5\">" +
                 std::to_string(variant == 0 ? 7700000 + i * 37 + s
                                             : 1000000 + ((int64_t(variant) * sheets + s) * 40 +
                                                          i / 3) % 8000000) +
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
    if (!EngineRender(templ, doc, target)) std::abort();
  }
};

Fixture& TheFixture() {
  static Fixture f;
  return f;
}

// Files are put in place as the engine's output writer does it, so that both sides of a
// ratio pay the same for durability.
using pipeline::SyncAndPutInPlace;

// libtiff alone: decode a page and encode it again as G4, written durably.
void LibtiffReadWrite(benchmark::State& state, const fs::path& source) {
  Fixture& f = TheFixture();
  const fs::path out = f.dir / ("copy" + std::to_string(state.thread_index()) + ".tif");
  const fs::path staged = f.dir / (".copy" + std::to_string(state.thread_index()) + ".tif");
  std::vector<uint8_t> image;
  for (auto _ : state) {
    TIFF* in = TIFFOpen(source.c_str(), "r");
    const tmsize_t stripSize = TIFFStripSize(in);
    image.resize(size_t(stripSize) * TIFFNumberOfStrips(in));
    size_t at = 0;
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(in); ++s)
      at += size_t(TIFFReadEncodedStrip(in, s, image.data() + at, stripSize));
    TIFFClose(in);
    TIFF* t = TIFFOpen(staged.c_str(), "w");
    pipeline::SetG4PageFields(t, kWidth, kHeight, kDpi, kDpi);
    TIFFWriteEncodedStrip(t, 0, image.data(), tmsize_t(at));
    if (TIFFFlush(t) != 1) std::abort();
    SyncAndPutInPlace(TIFFFileno(t), staged, out);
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

// What durability alone costs on this disk: the finished sheet's bytes written and put in
// place as above, nothing coded.
void BM_DurableWriteOfTheSheet(benchmark::State& state) {
  Fixture& f = TheFixture();
  std::ifstream in(f.filled, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const fs::path out = f.dir / "synced.tif", staged = f.dir / ".synced.tif";
  for (auto _ : state) {
    const int fd = open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::abort();
    SyncAndPutInPlace(fd, staged, out);
    close(fd);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}
BENCHMARK(BM_DurableWriteOfTheSheet)->Unit(benchmark::kMillisecond);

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
// The same with new figures in every call: the calls go round enough documents of new values
// that none finds its texts in the thread's cache (4096 texts) from the call before, so a
// one-sheet call shapes its 40 values as each sheet of the 1000-sheet one does. Above, the
// one document rendered again and again keeps its few hundred texts shaped from call to call.
// The rows of the time per sheet.
void BM_RenderTiffNewFigures(benchmark::State& state) {
  Fixture& f = TheFixture();
  const int sheets = static_cast<int>(state.range(0));
  std::vector<std::u16string> docs;
  for (int k = 0; k < std::max(1, 8192 / (40 * sheets) + 1); ++k)
    docs.push_back(U16(Fixture::Document(sheets, k + 1)));
  const fs::path out = f.dir / "out-new-figures.tif";
  size_t next = 0;
  for (auto _ : state) {
    f.Render(docs[next], out);
    next = (next + 1) % docs.size();
  }
  state.SetItemsProcessed(state.iterations() * sheets);
}
BENCHMARK(BM_RenderTiffNewFigures)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderTiffNewFigures)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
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

// What a thread pays the first time it renders: each iteration renders the 10 sheets in a
// thread of its own, started for it (its fonts, glyph and text caches and buffers start
// empty). Beside BM_RenderTiff/10 it gives the per-thread start-up.
void BM_RenderTiffInNewThread(benchmark::State& state) {
  Fixture& f = TheFixture();
  const std::u16string& doc = f.DocumentOf(10);
  const fs::path out = f.dir / "out-new-thread.tif";
  for (auto _ : state) std::thread([&] { f.Render(doc, out); }).join();
  state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_RenderTiffInNewThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The straightforward pipeline: the reference of the PDF target ---------------------------

// What the engine draws on the first `sheets` sheets of Fixture::Document, as bench_describe
// finds it with the engine's own reading, fitting and barcode placement: every text at the
// engine's size and place, every PDF417 symbol's bytes (windows-1251) and options.
const std::vector<pipeline::Sheet>& DescribedSheets(int sheets) {
  static std::mutex lock;
  static std::map<int, std::vector<pipeline::Sheet>> made;
  std::lock_guard<std::mutex> hold(lock);
  std::vector<pipeline::Sheet>& out = made[sheets];
  if (!out.empty()) return out;
  Fixture& f = TheFixture();
  const fs::path xml = f.dir / "described.xml", text = f.dir / "described.txt";
  std::ofstream(xml) << Fixture::Document(sheets);
  std::string program = KV_DESCRIBE, a1 = xml.string(), a2 = f.templ.string(), a3 = text.string();
  char* argv[] = {program.data(), a1.data(), a2.data(), a3.data(), nullptr};
  pid_t pid = 0;
  int status = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0 ||
      waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_describe failed on the fixture\n");
    std::abort();
  }
  std::ifstream in(text, std::ios::binary);
  std::string formPath;
  out = pipeline::ReadDescription(std::string((std::istreambuf_iterator<char>(in)), {}), formPath);
  return out;
}

// The sheets drawn the plain way into a PDF, the form image embedded once per document, the
// file put in place durably.
void PipelinePdf(const pipeline::Form& form, const std::vector<pipeline::Sheet>& sheets, int count,
                 const fs::path& target) {
  const double pt = 72.0 / 25.4;
  fs::path staged = target;
  staged.replace_filename(".staged-" + target.filename().string());
  cairo_surface_t* pdf = cairo_pdf_surface_create(staged.c_str(), 210 * pt, 297 * pt);
  cairo_t* cr = cairo_create(pdf);
  {
    pipeline::Painter painter(cr, false);
    for (int s = 0; s < count; ++s) {
      painter.Draw(sheets[size_t(s) % sheets.size()], form);
      cairo_show_page(cr);
    }
  }
  cairo_destroy(cr);
  cairo_surface_finish(pdf);
  cairo_surface_destroy(pdf);
  const int fd = open(staged.c_str(), O_RDONLY | O_CLOEXEC);  // durable, as the engine's file
  SyncAndPutInPlace(fd, staged, target);
  close(fd);
}

// The size of the first text of a font on a described sheet.
double SizeOf(const pipeline::Sheet& sheet, const std::string& font) {
  for (const pipeline::Text& t : sheet.texts)
    if (t.font == font) return t.size;
  return 0;
}

void BM_PipelinePdf(benchmark::State& state) {
  Fixture& f = TheFixture();
  const int count = static_cast<int>(state.range(0));
  const std::vector<pipeline::Sheet>& sheets = DescribedSheets(std::min(count, 10));
  state.counters["pdf417_symbols"] = double(sheets[0].symbols.size());
  state.counters["pdf417_columns"] = sheets[0].symbols.empty() ? 0 : sheets[0].symbols[0].columns;
  state.counters["text_pt"] = SizeOf(sheets[0], "Liberation Sans");
  state.counters["cell_pt"] = SizeOf(sheets[0], "Liberation Mono");
  const fs::path out = f.dir / "pipeline.pdf";
  for (auto _ : state) {
    // The form is read for each document, as the engine reads its template page.
    pipeline::Form form = pipeline::ReadForm(f.templ, 1);
    PipelinePdf(form, sheets, count, out);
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
  const std::vector<pipeline::Sheet>& described = DescribedSheets(sheets);
  std::ofstream sheet(dir / "sheet.txt");
  sheet << "text_pt " << SizeOf(described[0], "Liberation Sans") << "\ncell_pt "
        << SizeOf(described[0], "Liberation Mono") << "\n";
  for (int s = 0; s < sheets; ++s) {
    int i = 0;
    for (const pipeline::Symbol& symbol : described[size_t(s)].symbols) {
      const pipeline::SymbolBits bits = pipeline::Encode(symbol);
      const std::string name =
          "symbol-" + std::to_string(s + 1) + "-" + std::to_string(++i) + ".png";
      // Black modules on white, as an image for any renderer.
      cairo_surface_t* picture =
          cairo_image_surface_create(CAIRO_FORMAT_RGB24, bits.modules, bits.height);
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
            << " " << bits.modules * symbol.moduleX * mm << " "
            << bits.height * symbol.moduleY * mm << "\n";
      cairo_surface_destroy(bits.bits);
    }
  }
  return 0;
}

// ... and one engine call on them as a process of its own.
int PeerRender(const fs::path& form, const fs::path& document, const fs::path& target) {
  std::ifstream in(document);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  return EngineRender(form, U16(text), target) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--peer-inputs")
    return WritePeerInputs(argv[2], std::atoi(argv[3]));
  if (argc == 5 && std::string(argv[1]) == "--peer-render")
    return PeerRender(argv[2], argv[3], argv[4]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
