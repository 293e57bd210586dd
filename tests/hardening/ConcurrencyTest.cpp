// Eight threads, each with its own public object, build and render different declarations at
// once; every sheet's barcode must carry its own document's data and every failure must be
// the failure of its own request.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "Sheets.h"
#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "output/Printers.h"
#include "support/CupsServer.h"
#include "support/FailureOf.h"

namespace kavrinprt::test {
namespace {

namespace fs = std::filesystem;

TEST(Concurrency, EightObjectsRenderTheirOwnDeclarationsAtOnce) {
  constexpr int kThreads = 8, kRounds = 50;
  TempDir out("kvthreads");
  std::mutex lock;
  std::vector<std::string> problems;
  std::atomic<int> rendered{0}, failed{0};
  auto report = [&](const std::string& what) {
    std::lock_guard<std::mutex> g(lock);
    if (problems.size() < 20) problems.push_back(what);
  };

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto printer = DemoPrinter();
      for (int round = 0; round < kRounds; ++round) {
        const std::string tag = std::to_string(t) + "-" + std::to_string(round);
        const std::string inn = "77" + std::to_string(10000000 + t * 1000 + round);
        // Every fifth request names a form that has no template: a failure of its own.
        const bool unknownForm = round % 5 == 4;
        const std::string knd = unknownForm ? "11519" + std::to_string(10 + t) : "";
        const std::u16string data = DemoDeclaration(inn, "Организация " + tag, knd);
        const fs::path target = out / ("sheets-" + tag + ".tif");
        Built built;
        KavrinError e = FailureOf([&] {
          built = BuildPrintDocument(*printer, data);
          PrintToTiff(built.document.get(), u"", built.templatePath, FromUtf8(target.string()),
                      false);
        });
        if (unknownForm) {
          ++failed;
          if (e.Number() == 0 || ToUtf8(e.Description()).find(knd + "_") == std::string::npos)
            report(tag + ": expected its own missing template, got " + ToUtf8(e.Description()));
          continue;
        }
        if (e.Number() != 0) {
          report(tag + ": " + ToUtf8(e.Description()));
          continue;
        }
        const auto expected = ExpectedBarcodes(*built.document);
        const auto decoded = DecodedBarcodes(target);
        if (expected.size() != 2 || decoded != expected ||
            expected[0].find("\n" + inn + "\n") == std::string::npos)
          report(tag + ": the barcodes are not the request's own");
        fs::remove(target);
        ++rendered;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& p : problems) ADD_FAILURE() << p;
  EXPECT_EQ(rendered.load(), kThreads * kRounds * 4 / 5);
  EXPECT_EQ(failed.load(), kThreads * kRounds / 5);
}

}  // namespace
}  // namespace kavrinprt::test
