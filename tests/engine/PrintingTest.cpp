/*
 * Prints a two-sheet document through the engine to a CUPS server started for the test, then
 * checks the jobs that arrived or the error that was reported. Each test goes through Print, which
 * initialises the engine, prints and frees it, and then reads the outcome with TakeError. Tests
 * that point libcups at another socket set it back before they finish.
 */
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>


#include "RenderSupport.h"
#include "support/CupsServer.h"

using namespace enginetest;

namespace {

// The sheets differ in code, guid and text, so the text found in a printed PDF tells which of them
// was sent.
std::vector<SheetSpec> TwoSheets() {
  return {{.code = "11510011", .guid = "P1", .fields = {{"Первый лист", 20, 20, 80, 8}}},
          {.code = "11510012", .guid = "P2", .fields = {{"Второй лист", 20, 20, 80, 8}}}};
}

class Printing : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp at once and the test body does not run, though TearDown still
    // does.
    if (!cups_.Running()) GTEST_SKIP() << "cupsd cannot be started here: " << cups_.Failure();
    cups_.AddPdfQueue("Forms");
    templ_ = WriteFormTemplate(dir_.Path());
    ClearErrorMORVAPDOC();
  }
  // A handler may hold the address of a test's local variable, so it must not stay registered for
  // the next test.
  void TearDown() override { SetProgressHandlerMORVAPDOC(nullptr, nullptr); }

  int32_t Print(const std::string& printer, const std::string& pages, int copies,
                int progress = 0) {
    // A failed start is recorded but does not stop the call, since gtest's ASSERT macros cannot be
    // used in a function that returns a value.
    EXPECT_EQ(InitMORVAPDOCW(U16(templ_.string()).c_str()), 0);
    const int32_t rc = PrintDocumentW(U16(MakeDocument(TwoSheets())).c_str(), U16(printer).c_str(),
                                      U16(pages).c_str(), copies, -1, progress, 0);
    // Callers ask for the error only after this, so it has to outlast the release of the engine.
    FreeMORVAPDOC();
    return rc;
  }

  kavrinprt::test::CupsServer cups_;
  TempDir dir_;
  std::filesystem::path templ_;
};

TEST_F(Printing, TheQueueReceivesTheListedSheetsInTheCopiesAsked) {
  ASSERT_EQ(Print("Forms", "чет", 2), 0) << TakeError().message;
  ASSERT_EQ(Print("Forms", "", 1), 0) << TakeError().message;
  const auto jobs = cups_.WaitForJobs("Forms", 2);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].copies, 2);
  EXPECT_EQ(kavrinprt::test::PdfPageCount(jobs[0].document), 2);  // sheet 2, twice
  const std::string text = kavrinprt::test::PdfText(jobs[0].document);
  EXPECT_NE(text.find("Второй лист"), std::string::npos) << text;
  EXPECT_EQ(text.find("Первый лист"), std::string::npos) << text;
  // The sheets arrive at their true paper size.
  const std::string info =
      kavrinprt::test::RunCommand("pdfinfo '" + jobs[0].document.string() + "'");
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
  EXPECT_EQ(jobs[1].copies, 1);
  // An empty page list prints both sheets, once each.
  EXPECT_EQ(kavrinprt::test::PdfPageCount(jobs[1].document), 2);
}

TEST_F(Printing, AnEmptyNameMeansTheDefaultPrinter) {
  // The queue already exists here, so only the missing default can make the difference between
  // this call and the later one.
  EXPECT_NE(Print("", "1", 1), 0);
  EXPECT_NE(TakeError().message.find("(0X709)"), std::string::npos);  // no default yet
  cups_.SetDefault("Forms");
  ASSERT_EQ(Print("", "1", 1), 0) << TakeError().message;
  EXPECT_EQ(cups_.WaitForJobs("Forms", 1).size(), 1u);
}

// The cases run in order and their preparations add up: the third resets the answer left by the
// second, and the queue still refuses jobs in the fourth.
TEST_F(Printing, FaultsAreToldApartBeforeAnythingIsSent) {
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::string printer;
    int32_t number;
    std::string code;
  };
  // The handler returns this variable through its context pointer, so a case can cancel printing
  // by setting it to 1.
  int answer = 0;
  SetProgressHandlerMORVAPDOC([](void* c, int32_t, int32_t) { return *static_cast<int*>(c); },
                              &answer);
  // The low 16 bits of each number reappear in the message: 0x80070709 goes with (0X709). The
  // casts are needed because these literals exceed the range of int32_t.
  const std::vector<Case> cases = {
      {"unknown printer", [] {}, "Нет такого", int32_t(0x80070709u), "(0X709)"},
      {"cancelled", [&] { answer = 1; }, "Forms", int32_t(0x800704C7u), "(0X4C7)"},
      {"queue refusing jobs", [&] { answer = 0, cups_.RejectJobs("Forms"); }, "Forms",
       int32_t(0x800706BAu), "(0X6BA)"},
      {"server unreachable", [&] { cupsSetServer((dir_ / "no-such.sock").c_str()); }, "Forms",
       int32_t(0x800706BAu), "(0X6BA)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    EXPECT_EQ(Print(c.printer, "", 1, 1), c.number);
    const auto e = TakeError();
    EXPECT_NE(e.message.find(c.code), std::string::npos) << e.message;
  }
  // The server setting belongs to libcups, not to the fixture, and would otherwise outlive the
  // test.
  cupsSetServer(cups_.Socket().c_str());
  // One check after the loop covers all the cases, because output from any of them would remain in
  // the folder.
  EXPECT_TRUE(std::filesystem::is_empty(cups_.OutputFolder("Forms")));
}

// A print server that cannot be reached is named with the cause: no socket, nobody at the
// socket, a server that hangs up on the request, or one that accepts the connection and
// never answers (as a stopped one).
TEST_F(Printing, UnreachableServersAreNamedWithTheirCause) {
  const kavrinprt::test::UnreachableServers unreachable(dir_.Path());
  for (const auto& c : unreachable.All()) {
    SCOPED_TRACE(c.socket);
    cupsSetServer(c.socket.c_str());
    // The number is the same for every cause; only the message tells them apart.
    EXPECT_EQ(Print("Forms", "", 1), int32_t(0x800706BAu));
    EXPECT_EQ(TakeError().message,
              "Сервер печати «" + c.socket + "» недоступен (" + c.cause + ") (0X6BA)");
  }
  cupsSetServer(cups_.Socket().c_str());
  EXPECT_TRUE(std::filesystem::is_empty(cups_.OutputFolder("Forms")));
}

}  // namespace
