// Whole requests from folders: each folder of tests/cases holds a `command` (the program's
// arguments), the expected `status`, and optionally `stdin`, `stdout` and `stderr`. A new
// case is a new folder; a folder without `command` or `status` fails. In the texts
// @TEMPLATES@, @SAMPLES@, @CASE@ (the case folder), @OUT@ (an empty folder of the run) and
// @VERSION@ stand for their values; in standard output the random identifiers (md5, guid)
// read as @ID@. KAVRINPRT_UPDATE_CASES=1 rewrites `stdout`.
//
// A case that renders also holds `rendered` (the TIFF or PDF the command writes, such as
// @OUT@/sheets.tif), `pages` (how many pages it has) and `barcode-N` for sheet N: the text
// of its PDF417 read back with zxing-cpp, the random identifiers again as @ID@.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "support/Barcodes.h"
#include "support/CupsServer.h"

namespace {

namespace fs = std::filesystem;
using kavrinprt::test::ReadFile;
using kavrinprt::test::TempDir;

const fs::path kCases = KV_CASES_DIR;

// Every folder of tests/cases is a case.
std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(kCases))
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The md5 and guid values a request makes afresh each time.
std::string WithoutIds(const std::string& text) {
  return std::regex_replace(text, std::regex(R"((md5|guid)="[0-9A-F]{32}")"), "$1=\"@ID@\"");
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

class Case : public ::testing::TestWithParam<std::string> {
 protected:
  // The placeholders, longest value first so that reversing them picks the most specific.
  std::vector<std::pair<std::string, std::string>> Values(const fs::path& folder,
                                                          const fs::path& out) const {
    return {{"@CASE@", folder.string()},
            {"@OUT@", out.string()},
            {"@TEMPLATES@", KV_TEMPLATES_DIR},
            {"@SAMPLES@", KV_SAMPLES_DIR},
            {"@VERSION@", KV_VERSION}};
  }
  std::string Expand(std::string text, const fs::path& folder, const fs::path& out) const {
    for (const auto& [name, value] : Values(folder, out)) ReplaceAll(text, name, value);
    return text;
  }

  // The rendered file has the expected pages, and each sheet's barcode the expected text.
  void ExpectRendered(const fs::path& folder, const fs::path& out) const {
    ASSERT_TRUE(fs::exists(folder / "pages")) << "a rendering case states its pages";
    const fs::path file = Trimmed(Expand(ReadFile(folder / "rendered"), folder, out));
    const bool pdf = file.extension() == ".pdf";
    const int pages = pdf ? kavrinprt::test::PdfBytesPageCount(ReadFile(file))
                          : kavrinprt::test::TiffPageCount(file);
    ASSERT_EQ(pages, std::stoi(ReadFile(folder / "pages"))) << file;
    const std::vector<std::string> barcodes =
        pdf ? kavrinprt::test::DecodedPdfBarcodes(ReadFile(file))
            : kavrinprt::test::DecodedBarcodes(file);
    ASSERT_EQ(barcodes.size(), static_cast<size_t>(pages));
    for (int sheet = 1; sheet <= pages; ++sheet) {
      const fs::path expected = folder / ("barcode-" + std::to_string(sheet));
      ASSERT_TRUE(fs::exists(expected)) << "a rendering case states every sheet's barcode";
      EXPECT_EQ(kavrinprt::test::BarcodeWithoutIds(barcodes[sheet - 1]),
                Expand(ReadFile(expected), folder, out))
          << "sheet " << sheet << " of " << file;
    }
  }
};

TEST_P(Case, Runs) {
  const fs::path folder = kCases / GetParam();
  for (const char* required : {"command", "status"})
    ASSERT_TRUE(fs::exists(folder / required)) << GetParam() << " has no " << required;
  TempDir out("kvcase");
  TempDir io("kvcaseio");
  const std::string command = Trimmed(Expand(ReadFile(folder / "command"), folder, out.Path()));
  const std::string input =
      fs::exists(folder / "stdin") ? (folder / "stdin").string() : "/dev/null";
  int status = -1;
  // Under the leak checker the program's standard error holds only its own text: the list
  // of the suppressions used is left out.
  std::string stdoutText =
      kavrinprt::test::RunCommand(kavrinprt::test::kQuietLeakReport + KV_PROGRAM + " " + command +
                                      " <'" + input + "' 2>'" + (io / "err").string() + "'",
                                  &status);
  const std::string stderrText = ReadFile(io / "err");
  stdoutText = WithoutIds(stdoutText);

  const int expectedStatus = std::stoi(ReadFile(folder / "status"));
  EXPECT_EQ(status, expectedStatus) << command << "\n" << stderrText;
  const std::string expectedErr =
      fs::exists(folder / "stderr") ? Expand(ReadFile(folder / "stderr"), folder, out.Path()) : "";
  EXPECT_EQ(stderrText, expectedErr) << command;

  const char* update = std::getenv("KAVRINPRT_UPDATE_CASES");
  if (update && std::string(update) == "1" && status == expectedStatus) {
    std::string generalised = stdoutText;
    for (const auto& [name, value] : Values(folder, out.Path()))
      ReplaceAll(generalised, value, name);
    if (!generalised.empty()) std::ofstream(folder / "stdout", std::ios::binary) << generalised;
  } else if (fs::exists(folder / "stdout")) {
    EXPECT_EQ(stdoutText, Expand(ReadFile(folder / "stdout"), folder, out.Path())) << command;
  }
  if (fs::exists(folder / "rendered")) ExpectRendered(folder, out.Path());
}

// Every folder becomes one case, and the folders are found at all (no fewer than were
// committed with the runner).
TEST(Cases, EveryFolderIsRunAsACase) {
  int folders = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(kCases))
    folders += entry.is_directory() ? 1 : 0;
  EXPECT_GE(folders, 17);
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  int cases = -1;
  for (int i = 0; i < unit.total_test_suite_count(); ++i)
    if (std::string(unit.GetTestSuite(i)->name()) == "Folders/Case")
      cases = unit.GetTestSuite(i)->total_test_count();
  EXPECT_EQ(cases, folders);
}

INSTANTIATE_TEST_SUITE_P(Folders, Case, ::testing::ValuesIn(CaseNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
