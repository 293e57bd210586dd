// Eight threads, each with its own public object, build and render different declarations at
// once; every sheet's barcode must read as the same declaration's sheet rendered alone, with
// its own document's identifiers, and every failure must be the failure of its own request.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "Sheets.h"
#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "output/Printers.h"
#include "support/Barcodes.h"
#include "support/CupsServer.h"
#include "support/FailureOf.h"

namespace kavrinprt::test {
namespace {

namespace fs = std::filesystem;

constexpr int kThreads = 8, kRounds = 50, kVariants = 4;

// The ИНН of a thread's declaration: each thread has kVariants of its own, taken in turn.
std::string Inn(int thread, int variant) {
  return "77" + std::to_string(10000000 + thread * 1000 + variant);
}

std::u16string Declaration(int thread, int variant, const std::string& knd = "") {
  return DemoDeclaration(Inn(thread, variant),
                         "Организация " + std::to_string(thread) + "-" + std::to_string(variant),
                         knd);
}


// "|md5|guid|" of each sheet of a print document: what its barcode header must carry.
std::vector<std::string> Identifiers(const XmlDocument& document) {
  const std::u16string md5 = GetAttribute(document.Root(), u"md5");
  std::vector<std::string> out;
  for (xmlNodePtr sheet : document.SelectNodes(u"/DOCUMENT/SHEET"))
    out.push_back(ToUtf8(u"|" + md5 + u"|" + GetAttribute(sheet, u"guid") + u"|"));
  return out;
}

// Builds and renders `data` to `target`; the barcodes of its sheets as decoded, and the
// identifiers of its print document.
struct Rendered {
  std::vector<std::string> barcodes, identifiers;
};
Rendered Render(const KAVRINPrint2& printer, const std::u16string& data, const fs::path& target) {
  Built built = BuildPrintDocument(printer, data);
  PrintToTiff(built.document.get(), u"", built.templatePath, FromUtf8(target.string()), false);
  Rendered out{DecodedBarcodes(target), Identifiers(*built.document)};
  fs::remove(target);
  return out;
}

TEST(Concurrency, EightObjectsRenderTheirOwnDeclarationsAtOnce) {
  TempDir out("kvthreads");

  // Every declaration rendered alone first: what its sheets read as.
  std::vector<std::array<std::vector<std::string>, kVariants>> alone(kThreads);
  {
    auto printer = DemoPrinter();
    for (int t = 0; t < kThreads; ++t)
      for (int v = 0; v < kVariants; ++v) {
        const Rendered r = Render(*printer, Declaration(t, v), out / "alone.tif");
        ASSERT_EQ(r.barcodes.size(), 2u);
        ASSERT_NE(r.barcodes[0].find("\n" + Inn(t, v) + "\n"), std::string::npos) << r.barcodes[0];
        for (const std::string& text : r.barcodes) alone[t][v].push_back(BarcodeWithoutIds(text));
      }
  }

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
        const int variant = round % kVariants;
        const fs::path target = out / ("sheets-" + tag + ".tif");
        // Every fifth request names a form that has no template: a failure of its own.
        if (round % 5 == 4) {
          const std::string knd = "11519" + std::to_string(10 + t);
          const KavrinError e =
              FailureOf([&] { Render(*printer, Declaration(t, variant, knd), target); });
          ++failed;
          if (ToUtf8(e.Description()).find(knd + "_") == std::string::npos)
            report(tag + ": expected its own missing template, got " + ToUtf8(e.Description()));
          continue;
        }
        try {
          const Rendered r = Render(*printer, Declaration(t, variant), target);
          std::vector<std::string> read;
          for (const std::string& text : r.barcodes) read.push_back(BarcodeWithoutIds(text));
          if (read != alone[t][variant])
            report(tag + ": the barcodes are not those of the declaration rendered alone");
          if (r.identifiers.size() != r.barcodes.size())
            report(tag + ": " + std::to_string(r.barcodes.size()) + " barcodes for " +
                   std::to_string(r.identifiers.size()) + " sheets");
          for (size_t i = 0; i < r.barcodes.size() && i < r.identifiers.size(); ++i)
            if (r.barcodes[i].find(r.identifiers[i]) == std::string::npos)
              report(tag + ": sheet " + std::to_string(i + 1) +
                     " lacks its document's identifiers");
          ++rendered;
        } catch (const KavrinError& e) {
          report(tag + ": " + ToUtf8(e.Description()));
        }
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
