// Several DATA in one run: outputs named after their inputs, nothing left of a failed file,
// the summary and the failed files' lines, print jobs in the order given, and one progress
// bar on a terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "ProgramRun.h"

namespace {

namespace fs = std::filesystem;
using namespace kavrinprt::test;

const std::string kRecipient = " --param 'Наименование налогового органа-получателя=ИФНС № 5'";
const std::string kCommon = " --templates " + Quoted(kTemplates) + kRecipient;

size_t Entries(const fs::path& folder) {
  return static_cast<size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// The demonstration with the signer's surname replaced, in its own code page.
void WriteDemoSignedBy(const fs::path& path, const std::string& surname) {
  RunCommand("iconv -f cp866 -t utf-8 " + Quoted(kSamples + "/demo.txt") +
             " | sed 's/^Фамилия:.*/Фамилия:" + surname + "/' | iconv -f utf-8 -t cp866 > " +
             Quoted(path.string()));
}

// A folder "in" of 200 copies of the demonstration.
fs::path TwoHundredCopies(const TempDir& dir) {
  const fs::path in = dir / "in";
  fs::create_directory(in);
  for (int i = 0; i < 200; ++i)
    fs::copy_file(kSamples + "/demo.txt", in / ("demo" + std::to_string(i) + ".txt"));
  return in;
}

std::string WithoutSpaces(std::string text) {
  std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
  return text;
}

TEST(Batch, RenderKeepsTheSuccessesAndNothingOfTheFailures) {
  TempDir dir("kvbatch");
  const fs::path in = dir / "in";
  fs::create_directory(in);
  fs::copy_file(kSamples + "/demo.txt", in / "a.txt");
  fs::copy_file(kSamples + "/demo.xml", in / "b.XML");
  fs::copy_file(kSamples + "/demo-errors.txt", in / "c.txt");
  kavrinprt::test::WriteFile(in / "notes.md", "not data");
  const std::string missing = (dir / "missing.txt").string();

  for (const char* format : {"tiff", "pdf"}) {
    const fs::path out = dir / (std::string("out-") + format);
    Outcome o = RunProgram("render " + Quoted(in.string()) + " " + Quoted(missing) + " -o " +
                           Quoted(out.string() + "/") + " --jobs 3 --format " + format + kCommon);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.out, "");
    // No bar off a terminal: the summary, then the failed files in the order given.
    EXPECT_TRUE(std::regex_match(
        o.err, std::regex("готово: 2, с ошибками: 2, листов: 4, время: [0-9]+\\.[0-9] с\n" +
                          std::regex_replace(in.string(), std::regex("[.^$|()\\[\\]*+?{}\\\\]"),
                                             "\\$&") +
                          "/c\\.txt: error 0x80040014: Обнаружены ошибки в данных\\..*\n"
                          ".*missing\\.txt: error 0x80040032: .*\n")))
        << o.err;
    const std::string ext = std::string(".") + (format == std::string("pdf") ? "pdf" : "tif");
    EXPECT_EQ(Entries(out), 2u);  // no output and no temporary file of a failed input
    for (const char* name : {"a", "b"}) {
      const fs::path file = out / (name + ext);
      ASSERT_TRUE(fs::exists(file)) << file;
      if (ext == ".pdf")
        EXPECT_EQ(PdfPageCount(file), 2);
      else
        EXPECT_EQ(ReadFile(file).substr(0, 2), "II");
    }
  }
}

TEST(Batch, CheckAndBuildNameEachInput) {
  TempDir dir("kvbatch");
  const std::string a = (dir / "a.txt").string(), b = (dir / "b.xml").string();
  fs::copy_file(kSamples + "/demo.txt", a);
  fs::copy_file(kSamples + "/demo.xml", b);
  const std::string templatePath = kTemplates + "/1151001_5.01000_00.tif";

  // check: one line per input in the order given; one warning for the unset recipient.
  Outcome o = RunProgram("check " + Quoted(b) + " " + Quoted(a) + " --templates " +
                         Quoted(kTemplates) + " --jobs 2");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, b + ": " + templatePath + "\n" + a + ": " + templatePath + "\n");
  EXPECT_EQ(o.err.find("готово: 2, с ошибками: 0, листов: 0, время: "), 0u) << o.err;
  EXPECT_NE(o.err.find("\nпредупреждение: шаблон печати заполняет параметр «Наименование"),
            std::string::npos)
      << o.err;

  // --report with several inputs names a folder: one report for each input with findings.
  const fs::path reports = dir / "reports";
  o = RunProgram("check " + Quoted(a) + " " + Quoted(kSamples + "/demo-errors.txt") +
                 " --templates " + Quoted(kTemplates) + " --report " +
                 Quoted(reports.string() + "/"));
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, a + ": " + templatePath + "\n");
  EXPECT_NE(o.err.find(kSamples + "/demo-errors.txt: error 0x80040014: "), std::string::npos)
      << o.err;
  EXPECT_EQ(Entries(reports), 1u);
  EXPECT_NE(ReadFile(reports / "demo-errors.report.xml").find("<Error code=\"ИННЮЛ\""),
            std::string::npos);

  // Without the recipient every build fails, with the hint once at the end.
  o = RunProgram("build " + Quoted(a) + " " + Quoted(b) + " --templates " + Quoted(kTemplates) +
                 " -o " + Quoted((dir / "none").string() + "/"));
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find(a + ": error 0x80040001: Уточнение prtXML"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.substr(o.err.size() - kRecipientHint.size()), kRecipientHint);
  EXPECT_EQ(Entries(dir / "none"), 0u);

  o = RunProgram("build " + Quoted(a) + " " + Quoted(b) + kCommon + " -o " + Quoted(dir.Path()));
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(ReadFile(dir / "a.prt.xml").find("<DOCUMENT"), std::string::npos);
  EXPECT_NE(ReadFile(dir / "b.prt.xml").find("<DOCUMENT"), std::string::npos);

  // Usage: several inputs need a folder; two inputs may not make one output.
  fs::copy_file(kSamples + "/demo.xml", dir / "a.xml");
  for (const std::string& args :
       {"build " + Quoted(a) + " " + Quoted(b) + " -o " + Quoted(dir / "x.xml"),
        "render " + Quoted(a) + " " + Quoted((dir / "a.xml").string()) + " -o " +
            Quoted(dir.Path().string() + "/"),
        "check " + Quoted((dir / "empty").string())}) {
    if (args.rfind("check", 0) == 0) fs::create_directory(dir / "empty");
    o = RunProgram(args + kCommon);
    EXPECT_EQ(o.status, 2) << args << "\n" << o.err;
    EXPECT_EQ(o.err.rfind("kavrinprt: ", 0), 0u) << o.err;
  }
}

TEST(Batch, PrintSubmitsOneJobPerDeclarationInOrder) {
  CupsServer cups;
  if (!cups.Running()) GTEST_SKIP() << cups.Failure();
  cups.AddPdfQueue("Forms");
  TempDir dir("kvbatch");
  const std::vector<std::string> surnames{"Первов", "Второв", "Третьяков", "Четвериков"};
  std::string files;
  for (size_t i = 0; i < surnames.size(); ++i) {
    const fs::path file = dir / ("d" + std::to_string(i) + ".txt");
    WriteDemoSignedBy(file, surnames[i]);
    files += " " + Quoted(file.string());
  }
  Outcome o = RunProgram("print" + files + " --printer Forms --jobs 4" + kCommon);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err.find("готово: 4, с ошибками: 0, листов: 8, время: "), 0u) << o.err;
  const auto jobs = cups.WaitForJobs("Forms", surnames.size());
  ASSERT_EQ(jobs.size(), surnames.size());
  for (size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(PdfPageCount(jobs[i].document), 2) << i;
    EXPECT_NE(WithoutSpaces(PdfText(jobs[i].document)).find(surnames[i]), std::string::npos)
        << i;
  }
}

TEST(Batch, AnInterruptKeepsTheFinishedFilesOnly) {
  TempDir dir("kvbatch");
  const fs::path in = TwoHundredCopies(dir), out = dir / "out";
  // SIGTERM once the first file is there; the program's standard error into a file.
  const std::string script = kQuietLeakReport + kProgram + " render " + Quoted(in.string()) +
                             " -o " + Quoted(out.string() + "/") + " --jobs 2" + kCommon +
                             " 2>" + Quoted((dir / "err").string()) +
                             " & pid=$!; until [ -n \"$(ls " + Quoted(out.string()) +
                             " 2>/dev/null)\" ]; do sleep 0.01; done; kill -TERM $pid; "
                             "wait $pid; echo $?";
  const std::string status = RunCommand("sh -c " + Quoted(std::regex_replace(
                                                        script, std::regex("'"), "'\\''")));
  EXPECT_EQ(status, "1\n");
  const std::string err = ReadFile(dir / "err");
  EXPECT_TRUE(std::regex_search(err, std::regex("^прервано: готово: [0-9]+, с ошибками: [0-9]+, "
                                                "не начато: [0-9]+, листов: [0-9]+, время: ")))
      << err;
  // Only finished TIFF files are there: no temporary of a cancelled one.
  size_t done = 0;
  for (const auto& e : fs::directory_iterator(out)) {
    EXPECT_EQ(e.path().extension(), ".tif") << e.path();
    EXPECT_EQ(e.path().filename().string()[0] == '.', false) << e.path();
    EXPECT_EQ(ReadFile(e.path()).substr(0, 2), "II");
    ++done;
  }
  EXPECT_LT(done, 200u);
  EXPECT_NE(err.find("готово: " + std::to_string(done) + ","), std::string::npos) << err;
}

TEST(Batch, OneProgressBarOnATerminal) {
  TempDir dir("kvbatch");
  const fs::path in = TwoHundredCopies(dir), out = dir / "out";
  // script(1) gives the program a terminal; its output is what the user sees.
  const std::string command = kQuietLeakReport + kProgram + " render " + Quoted(in.string()) +
                              " -o " + Quoted(out.string() + "/") + kCommon;
  int status = -1;
  std::string seen = RunCommand("script -qefc " + Quoted(std::regex_replace(
                                                      command, std::regex("'"), "'\\''")) +
                                    " /dev/null </dev/null",
                                &status);
  ASSERT_EQ(status, 0) << seen;
  EXPECT_EQ(Entries(out), 200u);
  std::erase(seen, '\r');
  // One line of bar frames, the last complete, then the one summary line.
  const size_t summary = seen.find("готово: 200, с ошибками: 0, листов: 400, время: ");
  ASSERT_NE(summary, std::string::npos) << seen;
  const std::string bar = seen.substr(0, summary);
  EXPECT_EQ(bar.find('\n'), bar.size() - 1) << bar;
  EXPECT_EQ(bar.rfind("[##############################] 400/400 листов, ошибок: 0, осталось "),
            bar.rfind("[#"))
      << bar;
  EXPECT_TRUE(bar.rfind("[-") == std::string::npos || bar.rfind("[-") < bar.rfind("[#")) << bar;
  EXPECT_EQ(seen.find('\n', summary), seen.size() - 1) << seen;
}

}  // namespace
