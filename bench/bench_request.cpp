// A whole request up to the finished print document, against libxslt applying the same two
// template stylesheets (check and transformation) to the same parsed data, and beside
// libxml2 parsing that data's 23XML text before the two stylesheets; and the peak
// memory of `kavrinprt render`. (The whole process's time is measured by bench/run, beside
// the plain pipeline's own process: bench/processes.py.)
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xsltutils.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "api/KAVRINPrint.h"
#include "errors/Text.h"
#include "format23/ActiveXObjects.h"
#include "format23/Conv23XML.h"

extern char** environ;

namespace kavrinprt {
namespace {

// The demonstration data (0) or the same padded to about 1 or 10 MB with values the
// stylesheets pass over: both sides of the request rows read the same data.
class Datasets {
 public:
  ~Datasets() {
    for (const auto& [mb, path] : paths_) unlink(path.c_str());
  }
  std::u16string Path(int mb) {
    if (mb == 0) return FromUtf8(KV_SAMPLES_DIR "/demo.txt");
    std::string& path = paths_[mb];
    if (path.empty()) {
      std::ifstream in(KV_SAMPLES_DIR "/demo.txt", std::ios::binary);
      const std::string demo((std::istreambuf_iterator<char>(in)), {});
      const size_t section = demo.find("###");
      const std::string eol = demo.find("\r\n") != std::string::npos ? "\r\n" : "\n";
      std::string padded = demo.substr(0, section);
      const std::string name = "\x87\xa0\xaf\xae\xab\xad";  // "Заполн" in code page 866
      for (int k = 0; padded.size() < size_t(mb) << 20; ++k)
        padded += name + std::to_string(k) + ":" + std::string(40, 'x') + eol;
      padded += demo.substr(section);
      path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
             "/bench-request-" + std::to_string(getpid()) + "-" + std::to_string(mb) + ".txt";
      std::ofstream(path, std::ios::binary) << padded;
    }
    return FromUtf8(path);
  }

 private:
  std::map<int, std::string> paths_;
};

Datasets& TheDatasets() {
  static Datasets d;
  return d;
}

// The sizes of the request rows. Each side is timed after a warm-up, so that at 10 MB the
// one measured round is not the process's first (its heap still growing). bench/run runs
// each size and side in a process of its own: after other sizes, glibc's heap thresholds
// are those of the earlier sizes, and a 1 MB request then gives its heap back and takes it
// again every round (1742 brk calls against 96, a third slower or more); the reference,
// whose tree stays, is not exposed to that.
void RequestSizes(benchmark::internal::Benchmark* b) {
  b->Arg(0)->Arg(1)->Arg(10)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);
}

void BM_RequestToPrtXml(benchmark::State& state) {
  const std::u16string data = TheDatasets().Path(static_cast<int>(state.range(0)));
  KAVRINPrint3 object;
  object.PrintTiffFolder(FromUtf8(KV_TEMPLATES_DIR));
  object.SetPrintTiffParam(u"Наименование налогового органа-получателя", u"ИФНС № 1");
  try {
    for (auto _ : state) {
      RequestResult result;
      RunRequest(request::kOutputNone, &object, {&data}, u"", u"", nullptr, 0, &result);
      benchmark::DoNotOptimize(result.document);
    }
  } catch (const KavrinError& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_RequestToPrtXml)->Apply(RequestSizes);

struct Stylesheet {
  explicit Stylesheet(const char* path) : sheet(xsltParseStylesheetFile(BAD_CAST path)) {}
  ~Stylesheet() { xsltFreeStylesheet(sheet); }
  xsltStylesheetPtr sheet;
};

// The template's two stylesheets, compiled once.
struct TwoStylesheets {
  Stylesheet check{KV_SAMPLES_DIR "/demo/check.xsl"};
  Stylesheet transform{KV_SAMPLES_DIR "/demo/transform.xsl"};

  // Both applied to `data`; the report and the print document are trees, as the request's.
  void Apply(xmlDocPtr data) const {
    xmlDocPtr report = xsltApplyStylesheet(check.sheet, data, nullptr);
    xmlDocPtr prt = xsltApplyStylesheet(transform.sheet, data, nullptr);
    benchmark::DoNotOptimize(prt);
    xmlFreeDoc(report);
    xmlFreeDoc(prt);
  }
};

// The baseline: the two stylesheets applied to the loaded data.
void BM_TwoStylesheetsOnly(benchmark::State& state) {
  const TwoStylesheets sheets;
  std::unique_ptr<XmlDocument> data =
      Convert23FileToXml(TheDatasets().Path(static_cast<int>(state.range(0))));
  for (auto _ : state) sheets.Apply(data->Handle());
}
BENCHMARK(BM_TwoStylesheetsOnly)->Apply(RequestSizes);

// The same data as 23XML text (UTF-8), as libxml2 would get it from a file.
std::string DataAsXmlText(int mb) {
  return Utf8Xml(*Convert23FileToXml(TheDatasets().Path(mb)));
}

xmlDocPtr ParseXmlText(const std::string& xml) {
  return xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8",
                       XML_PARSE_NONET);
}

// The other view, shown beside the baseline: libxml2 parsing that text, then the two
// stylesheets, then the tree freed, so that loading counts on both sides.
void BM_ParseAndTwoStylesheets(benchmark::State& state) {
  const TwoStylesheets sheets;
  const std::string xml = DataAsXmlText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    xmlDocPtr data = ParseXmlText(xml);
    if (data == nullptr) {
      state.SkipWithError("the 23XML text does not parse");
      break;
    }
    sheets.Apply(data);
    xmlFreeDoc(data);
  }
}
BENCHMARK(BM_ParseAndTwoStylesheets)->Apply(RequestSizes);

// --profile request|reference|parse SIZE COUNT: runs one side COUNT times without the
// benchmark's own machinery, for callgrind and perf (the difference of two counts leaves
// the start-up out). --profile dump SIZE 0 prints the reference's two results, to compare
// with the request's.
int Profile(const std::string& side, int mb, int count) {
  if (side == "request") {
    const std::u16string data = TheDatasets().Path(mb);
    KAVRINPrint3 object;
    object.PrintTiffFolder(FromUtf8(KV_TEMPLATES_DIR));
    object.SetPrintTiffParam(u"Наименование налогового органа-получателя", u"ИФНС № 1");
    for (int i = 0; i < count; ++i) {
      RequestResult result;
      RunRequest(request::kOutputNone, &object, {&data}, u"", u"", nullptr, 0, &result);
    }
    return 0;
  }
  const TwoStylesheets sheets;
  if (side == "reference") {
    std::unique_ptr<XmlDocument> data = Convert23FileToXml(TheDatasets().Path(mb));
    for (int i = 0; i < count; ++i) sheets.Apply(data->Handle());
    return 0;
  }
  if (side == "parse") {
    const std::string xml = DataAsXmlText(mb);
    for (int i = 0; i < count; ++i) {
      xmlDocPtr data = ParseXmlText(xml);
      if (data == nullptr) return 1;
      sheets.Apply(data);
      xmlFreeDoc(data);
    }
    return 0;
  }
  if (side == "dump") {
    std::unique_ptr<XmlDocument> data = Convert23FileToXml(TheDatasets().Path(mb));
    for (xsltStylesheetPtr sheet : {sheets.check.sheet, sheets.transform.sheet}) {
      xmlDocPtr out = xsltApplyStylesheet(sheet, data->Handle(), nullptr);
      xmlDocFormatDump(stdout, out, 1);
      xmlFreeDoc(out);
    }
    return 0;
  }
  std::fprintf(stderr, "--profile request|reference|parse|dump SIZE COUNT\n");
  return 2;
}

// ---- Memory per sheet ----------------------------------------------------------------------

// A print document of `sheets` sheets of the demonstration form, each with 120 values (40 of
// them comb fields, 30 of them in the barcode, which the form's barcode box holds).
std::string PrintDocumentText(int sheets) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DOCUMENT knd=\"1151001\" "
      "version=\"5.01000_00\" md5=\"6F5E412E5009541A2F875C7416E5105F\" caption=\"bench\">";
  for (int s = 0; s < sheets; ++s) {
    xml += "<SHEET code=\"11510011\" pageNumber=\"" + std::to_string(s + 1) +
           "\" width=\"210\" height=\"297\" guid=\"A1B2C3D4500E4F5A6B7C8D9E0F1A2B3" +
           std::to_string(s % 10) + "\">";
    for (int i = 0; i < 120; ++i) {
      const std::string place = "left=\"" + std::to_string(10 + i % 3 * 65) + "\" top=\"" +
                                std::to_string(50 + i / 3 * 6 + 0.5) +
                                "\" width=\"60\" height=\"5\" incBarCode=\"" +
                                (i < 30 ? "1" : "0") + "\"";
      xml += i % 3 == 0 ? "<DOCFIELD print=\"1\" digits=\"12\" alignmentH=\"R\" " + place + ">" +
                              std::to_string(7700000 + i * 37 + s) + "</DOCFIELD>"
                        : "<DOCFIELD print=\"1\" " + place + ">Сумма " + std::to_string(i) +
                              "</DOCFIELD>";
    }
    xml += "</SHEET>";
  }
  return xml + "</DOCUMENT>";
}

std::string TempPath(const std::string& name) {
  return std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/bench-" +
         std::to_string(getpid()) + "-" + name;
}

// The peak memory of `kavrinprt render` of N sheets to one TIFF (the process's own peak), and
// beside it what the component itself holds of that document: its tree and its text.
void BM_RenderPeakMemory(benchmark::State& state) {
  const int sheets = static_cast<int>(state.range(0));
  const std::string data = TempPath("doc" + std::to_string(sheets) + ".xml");
  const std::string target = TempPath("doc" + std::to_string(sheets) + ".tif");
  std::ofstream(data) << PrintDocumentText(sheets);
  std::string program = KV_PROGRAM, templates = KV_TEMPLATES_DIR, path = data;
  std::string a0 = "kavrinprt", a1 = "render", a2 = "--templates", a3 = "-o";
  char* argv[] = {a0.data(),        a1.data(), path.data(), a2.data(),
                  templates.data(), a3.data(), const_cast<char*>(target.c_str()), nullptr};
  // The program is started through this program started afresh (--peak-of), so that its
  // peak is its own: a process started straight from this large one inherits its peak.
  std::string self = "/proc/self/exe", mode = "--peak-of";
  char* helper[] = {self.data(), mode.data(), program.data(), argv[1], argv[2], argv[3],
                    argv[4], argv[5], argv[6], nullptr};
  double peakMb = 0;
  for (auto _ : state) {
    int out[2];
    if (pipe(out) != 0) {
      state.SkipWithError("no pipe");
      break;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, helper[0], &actions, nullptr, helper, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char text[64] = {};
    const ssize_t got = spawned == 0 ? read(out[0], text, sizeof text - 1) : -1;
    close(out[0]);
    int status = 0;
    if (spawned == 0) waitpid(pid, &status, 0);
    if (spawned != 0 || got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the render request failed");
      break;
    }
    peakMb = std::max(peakMb, std::atof(text) / 1024.0);
  }
  // The component's own share: the document's tree as it loads it, and the text it hands on.
  const auto inUse = [] {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;  // small blocks and those of their own mappings
  };
  const size_t before = inUse();
  {
    std::unique_ptr<XmlDocument> document = CreateXmlDocument();
    document->Load(FromUtf8(data));
    const std::u16string text = document->Xml();
    state.counters["tree_and_text_MB"] =
        (inUse() - before) / 1048576.0;
  }
  state.counters["peak_MB"] = peakMb;
  unlink(data.c_str());
  unlink(target.c_str());
}
BENCHMARK(BM_RenderPeakMemory)
    ->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavrinprt

// --peak-of PROGRAM ARGS...: runs the program and prints its peak resident size in KiB.
int PeakOf(char** argv) {
  pid_t pid = fork();
  if (pid == 0) {
    execv(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 1;
  std::printf("%ld\n", usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--peak-of") return PeakOf(argv + 2);
  if (argc == 5 && std::string(argv[1]) == "--profile") {
    try {
      return kavrinprt::Profile(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    } catch (const kavrinprt::KavrinError& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
