// Nothing of a request is lost or left behind: the caller's data string and report object
// stay as they were, and the private temporary folder holds nothing of a finished request
// except the diagnostic copies asked for.
#include <gtest/gtest.h>

#include <filesystem>

#include "Sheets.h"
#include "driver/RunRequest.h"
#include "errors/Text.h"
#include "format23/FSRoutines.h"
#include "support/CupsServer.h"
#include "support/FailureOf.h"

namespace kavrinprt::test {
namespace {

namespace fs = std::filesystem;

// The path comes from the component's own TempFolder, so the tests look where requests really
// write.
fs::path PrivateTemp() {
  return fs::path(ToUtf8(TempFolder()));
}

TEST(NothingLost, CallersStringReportAndTemporaryFolderAfterPrintRequests) {
  CupsServer cups;
  if (!cups.Running()) GTEST_SKIP() << cups.Failure();
  cups.AddPdfQueue("Forms");
  cups.SetDefault("Forms");
  auto printer = DemoPrinter();
  const fs::path temp = PrivateTemp();
  // Taken once for all cases, so a file left by an early case also fails the comparison in the
  // later ones. Only names are compared, not contents.
  const auto before = Entries(temp);

  struct Case {
    const char* what;
    std::u16string data;
    std::u16string pages;
    bool succeeds;
  };
  std::u16string withTab = DemoDeclaration("7701234567", "Ромашка");
  // The tab lands directly before the organisation name, inside the value that DemoDeclaration has
  // just written.
  withTab.insert(withTab.find(u"Ромашка"), u"\t");
  // Only the first case reaches the queue: "2:1-2" asks for two copies of pages 1 to 2. The others
  // each fail for a different reason.
  const Case cases[] = {
      {"printed", DemoDeclaration("7701234567", "Ромашка"), u"2:1-2", true},
      {"no template", DemoDeclaration("7701234567", "Ромашка", "1151999"), u"", false},
      {"not format 2/3", withTab, u"", false},
      {"bad page list", DemoDeclaration("7701234567", "Ромашка"), u"1-x", false},
      {"page beyond the document", DemoDeclaration("7701234567", "Ромашка"), u"7", false},
      {"not XML either", u"<Файл><Документ", u"", false},
  };
  int jobs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string copy = c.data;
    auto report = CreateXmlDocument();
    ASSERT_TRUE(report->LoadXml(u"<keep a=\"1\">caller's own</keep>"));
    // Serialised after loading, so the later comparison isn't upset by differences between the
    // literal and what Xml() writes.
    const std::u16string reportBefore = report->Xml();
    const auto print = [&] { printer->PrintData(c.data, c.pages, u"", 0, report.get()); };
    if (c.succeeds) {
      EXPECT_NO_THROW(print());
      ++jobs;
    } else {
      // The error itself is dropped here; what counts is the state checked below, which is the
      // same for success and failure.
      FailureOf(print);
    }
    EXPECT_TRUE(c.data == copy) << "the caller's string changed";
    EXPECT_EQ(report->Xml(), reportBefore) << "the data have no errors: the report stays";
    EXPECT_EQ(Entries(temp), before);
  }
  // One case succeeds, so jobs is 1 here, and an extra job returned from a failing case would
  // break the equality.
  EXPECT_EQ(cups.WaitForJobs("Forms", jobs).size(), size_t(jobs));
}

TEST(NothingLost, ValidationErrorsFillTheReportAndLeaveNoFile) {
  auto printer = DemoPrinter();
  const fs::path temp = PrivateTemp();
  const auto before = Entries(temp);
  // An empty ИНН does blank the line, whereas an empty form code leaves the sample's own value in
  // place.
  const std::u16string data = DemoDeclaration("", "Ромашка");  // no ИНН
  const std::u16string copy = data;
  auto report = CreateXmlDocument();
  KavrinError e = FailureOf([&] { printer->PrintData(data, u"", u"", 0, report.get()); });
  EXPECT_NE(e.Number(), 0);
  EXPECT_TRUE(data == copy);
  EXPECT_NE(ToUtf8(report->Xml()).find("ИНН"), std::string::npos) << ToUtf8(report->Xml());
  EXPECT_EQ(Entries(temp), before);
}

TEST(NothingLost, DiagnosticCopiesAreAllThatStays) {
  auto printer = DemoPrinter();
  const fs::path temp = PrivateTemp();
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failed request" : "finished request");
    // Taken anew each round, so only this round's files count as new.
    const auto before = Entries(temp);
    const std::u16string data = DemoDeclaration("7701234567", "Ромашка", fails ? "1151999" : "");
    RequestResult result;
    const auto run = [&] {
      // RunRequest is called directly because the flags are given here; no output is asked for, so
      // no print queue is needed.
      RunRequest(request::kOutputNone | request::kDataText | request::kDiagnosticCopies,
                 printer.get(), RequestData{&data, nullptr}, u"", u"", nullptr, 0, &result);
    };
    if (fails)
      FailureOf(run);
    else
      EXPECT_NO_THROW(run());
    // Counts every new entry, expected or not.
    int copies = 0;
    for (const std::string& name : Entries(temp)) {
      if (std::find(before.begin(), before.end(), name) != before.end()) continue;
      ++copies;
      const bool copy = name.ends_with("-input.xml") || name.ends_with("-validate.xml") ||
                        name.ends_with("-print.xml");
      EXPECT_TRUE(copy) << "left behind: " << name;
      // Exactly 0600: the mask keeps all permission bits, so any group or other access fails.
      EXPECT_EQ(fs::status(temp / name).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write);
      // Safe inside the loop, which walks the list Entries returned and not the folder itself.
      fs::remove(temp / name);
    }
    // A finished request leaves one copy per suffix; for a failed one the number is left open.
    if (!fails) {
      EXPECT_EQ(copies, 3);
    }
  }
}

}  // namespace
}  // namespace kavrinprt::test
