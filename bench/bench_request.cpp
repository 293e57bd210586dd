// A whole request up to the finished print document, against libxslt applying the same two
// template stylesheets (check and transformation) to the same parsed data; and the whole
// `kavrinprt render` process of the demonstration declaration.
#include <benchmark/benchmark.h>
#include <libxslt/transform.h>
#include <libxslt/xsltutils.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "api/KAVRINPrint.h"
#include "errors/Text.h"
#include "format23/ActiveXObjects.h"
#include "format23/Conv23XML.h"

extern char** environ;

namespace kavrinprt {
namespace {

const std::u16string kData = FromUtf8(KV_SAMPLES_DIR "/demo.txt");

void BM_RequestToPrtXml(benchmark::State& state) {
  KAVRINPrint3 object;
  object.PrintTiffFolder(FromUtf8(KV_TEMPLATES_DIR));
  object.SetPrintTiffParam(u"Наименование налогового органа-получателя", u"ИФНС № 1");
  try {
    for (auto _ : state) {
      RequestResult result;
      RunRequest(request::kOutputNone, &object, {&kData}, u"", u"", nullptr, 0, &result);
      benchmark::DoNotOptimize(result.document);
    }
  } catch (const KavrinError& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_RequestToPrtXml)->Unit(benchmark::kMillisecond);

struct Stylesheet {
  explicit Stylesheet(const char* path) : sheet(xsltParseStylesheetFile(BAD_CAST path)) {}
  ~Stylesheet() { xsltFreeStylesheet(sheet); }
  xsltStylesheetPtr sheet;
};

// The baseline: the two stylesheets, compiled once, applied to the loaded data.
void BM_TwoStylesheetsOnly(benchmark::State& state) {
  Stylesheet check(KV_SAMPLES_DIR "/demo/check.xsl");
  Stylesheet transform(KV_SAMPLES_DIR "/demo/transform.xsl");
  std::unique_ptr<XmlDocument> data = Convert23FileToXml(kData);
  for (auto _ : state) {
    xmlDocPtr report = xsltApplyStylesheet(check.sheet, data->Handle(), nullptr);
    xmlDocPtr prt = xsltApplyStylesheet(transform.sheet, data->Handle(), nullptr);
    benchmark::DoNotOptimize(prt);
    xmlFreeDoc(report);
    xmlFreeDoc(prt);
  }
}
BENCHMARK(BM_TwoStylesheetsOnly)->Unit(benchmark::kMillisecond);

// The program from start to end: loading, the request, rendering the sheets of `sample` to G4 TIFF.
void RenderProcess(benchmark::State& state, const char* sample) {
  const std::string target = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                             "/bench-render-" + std::to_string(getpid()) + ".tif";
  std::string program = KV_PROGRAM, data = std::string(KV_SAMPLES_DIR "/") + sample,
              templates = KV_TEMPLATES_DIR;
  std::string param = "Наименование налогового органа-получателя=ИФНС № 1";
  std::string a0 = "kavrinprt", a1 = "render", a2 = "--templates", a3 = "--param", a4 = "-o";
  char* argv[] = {a0.data(),    a1.data(),        data.data(),
                  a2.data(),    templates.data(), a3.data(),
                  param.data(), a4.data(),        const_cast<char*>(target.c_str()),
                  nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("the program cannot be started");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the render request failed");
      break;
    }
  }
  unlink(target.c_str());
}

// The first demonstration: two sheets.
void BM_RenderProcess(benchmark::State& state) {
  RenderProcess(state, "demo.txt");
}
BENCHMARK(BM_RenderProcess)->Unit(benchmark::kMillisecond);

// The second demonstration: 29 sheets, about 300 comb fields per set of pages, barcodes of
// 600 to 1700 bytes.
void BM_RenderDeclarationProcess(benchmark::State& state) {
  RenderProcess(state, "declaration.txt");
}
BENCHMARK(BM_RenderDeclarationProcess)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavrinprt

BENCHMARK_MAIN();
