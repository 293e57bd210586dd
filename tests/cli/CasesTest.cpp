// Whole requests from folders: each folder of tests/cases holds a `command` (the program's
// arguments), the expected `status`, and optionally `stdin`, `stdout` and `stderr`. A new
// case is a new folder. In the texts @TEMPLATES@, @SAMPLES@, @CASE@ (the case folder), @OUT@
// (an empty folder of the run) and @VERSION@ stand for their values; in standard output the
// random identifiers (md5, guid) read as @ID@. KAVRINPRT_UPDATE_CASES=1 rewrites `stdout`.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/CupsServer.h"

namespace {

namespace fs = std::filesystem;
using kavrinprt::test::ReadFile;
using kavrinprt::test::TempDir;

const fs::path kCases = KV_CASES_DIR;

std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(kCases))
    if (fs::exists(entry.path() / "command")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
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
};

TEST_P(Case, Runs) {
  const fs::path folder = kCases / GetParam();
  TempDir out("kvcase");
  TempDir io("kvcaseio");
  const std::string command = Trimmed(Expand(ReadFile(folder / "command"), folder, out.Path()));
  const std::string input =
      fs::exists(folder / "stdin") ? (folder / "stdin").string() : "/dev/null";
  int status = -1;
  std::string stdoutText =
      kavrinprt::test::RunCommand(std::string(KV_PROGRAM) + " " + command + " <'" + input +
                                      "' 2>'" + (io / "err").string() + "'",
                                  &status);
  const std::string stderrText = ReadFile(io / "err");
  stdoutText =
      std::regex_replace(stdoutText, std::regex(R"((md5|guid)="[0-9A-F]{32}")"), "$1=\"@ID@\"");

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
}

INSTANTIATE_TEST_SUITE_P(Folders, Case, ::testing::ValuesIn(CaseNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
