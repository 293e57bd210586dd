// Printing and TIFF output through the real engine built in this tree, printing to a
// private CUPS server.
#include <cups/cups.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "OutputCommands.h"
#include "engineapi/FlatApiDllCalls.h"
#include "environment/CheckPackage.h"
#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "format23/ActiveXObjects.h"
#include "output/Printers.h"
#include "support/CupsServer.h"
#include "support/FailureOf.h"
#include "support/ScopedEnv.h"

namespace kavrinprt {
namespace {

using test::FailureOf;

namespace fs = std::filesystem;
using test::CupsServer;
using test::TempDir;

const std::u16string kTemplate = FromUtf8(KV_DEMO_TEMPLATE);

// Read from the file on each call, so a caller that needs a view of the text must keep the
// returned string alive.
std::u16string DemoText() {
  return FromUtf8(test::ReadFile(KV_DATA_DIR "/demo-prt.xml"));
}

// Every page of a TIFF file as its size and decoded rows.
struct TiffPages {
  // Both vectors run in step: entry i of each belongs to page i + 1 of the file.
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  std::vector<std::string> pixels;
};

TiffPages ReadTiff(const fs::path& path) {
  TiffPages pages;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  // An unreadable file is reported here and yields no pages, so callers check the page count
  // before they index.
  if (!tif) {
    ADD_FAILURE() << "not a TIFF file: " << path;
    return pages;
  }
  // TIFFOpen has already read the first directory, so the loop handles a page before it asks for
  // the next.
  do {
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    // The scanline size belongs to the current page and is asked anew for each. A one-bit page 100
    // pixels wide takes 13 bytes a row, so 50 rows need 650.
    std::string rows(static_cast<size_t>(TIFFScanlineSize(tif)) * h, '\0');
    // Rows are read from the top down, as compressed data may not allow jumping between them. A
    // damaged row is reported, and its page is still added so that the numbering holds.
    for (uint32_t y = 0; y < h; ++y)
      if (TIFFReadScanline(tif, rows.data() + static_cast<size_t>(TIFFScanlineSize(tif)) * y, y) <
          0)
        ADD_FAILURE() << "page " << pages.sizes.size() + 1 << " of " << path << " is damaged";
    pages.sizes.emplace_back(w, h);
    pages.pixels.push_back(std::move(rows));
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return pages;
}

// A non-zero result asks the engine to stop. Sheet 0 gives 0 and lets the work begin; sheet 1 and
// later give 1.
int32_t Cancel(void*, int32_t sheet, int32_t) {
  return sheet >= 1 ? 1 : 0;
}

// Runs the tests against the engine built in this tree, with the demo document already loaded.
// SetUp makes sure that the library opens and has the functions needed, so that a faulty build
// fails with a clear cause and not with the package repair message.
class RealEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    void* engine = ::dlopen(KV_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(engine, nullptr) << ::dlerror();
    for (const char* f : {"BuildPDocumentW", "PrintDocumentW", "SetProgressHandlerMORVAPDOC"})
      ASSERT_NE(::dlsym(engine, f), nullptr) << "the engine built in this tree lacks " << f;
    document = CreateXmlDocument();
    ASSERT_TRUE(document->LoadXml(DemoText()));
  }
  // The handler stays set in the engine beyond a single call, so a Cancel left behind would stop
  // the output of later tests.
  void TearDown() override { engine::SetProgressHandler(nullptr, nullptr); }
  test::ScopedEnv engineLibrary{"KAVRINPRT_ENGINE", KV_ENGINE_LIBRARY};
  std::unique_ptr<XmlDocument> document;
};

using PrintToTiffTest = RealEngine;

// Covers the forms a request can take: a document object or its text, all sheets or a list, and a
// file or a folder as the target. Pixels are compared, not file bytes, so differences in the
// files' metadata do not matter.
TEST_F(PrintToTiffTest, FileGetsTheListedSheetsFolderOneFilePerSheet) {
  TempDir dir("kvtiff");
  const std::u16string all = FromUtf8((dir / "all.tif").string());
  PrintToTiff(document.get(), u"", kTemplate, all, false);
  TiffPages pages = ReadTiff(dir / "all.tif");
  ASSERT_EQ(pages.sizes.size(), 2u);
  TiffPages templatePages = ReadTiff(KV_DEMO_TEMPLATE);
  EXPECT_EQ(pages.sizes[0], templatePages.sizes[0]);

  // The document's text gives the same sheets as the document object.
  const std::u16string fromText = FromUtf8((dir / "text.tif").string());
  PrintToTiff(std::u16string_view(DemoText()), u"", kTemplate, fromText, false);
  EXPECT_EQ(ReadTiff(dir / "text.tif").pixels, pages.pixels);

  PrintToTiff(document.get(), u"2", kTemplate, FromUtf8((dir / "second.tif").string()), false);
  TiffPages second = ReadTiff(dir / "second.tif");
  ASSERT_EQ(second.pixels.size(), 1u);
  // Sheet numbers in the list start at 1, so "2" must give the page at index 1 of the full output.
  EXPECT_EQ(second.pixels[0], pages.pixels[1]);

  // The folder has to exist beforehand: it is what makes the same call write separate files
  // instead of one.
  fs::create_directory(dir / "sheets");
  PrintToTiff(document.get(), u"", kTemplate, FromUtf8((dir / "sheets").string()), false);
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir / "sheets")) {
    ++files;
    EXPECT_EQ(ReadTiff(entry.path()).sizes.size(), 1u) << entry.path();
  }
  EXPECT_EQ(files, 2u);
}

TEST_F(PrintToTiffTest, CancellationIsReworded) {
  TempDir dir("kvtiff");
  // The handler is set before a call with the progress flag on; the cancellation comes from within
  // the engine while it is rendering.
  engine::SetProgressHandler(&Cancel, nullptr);
  KavrinError e = FailureOf([&] {
    PrintToTiff(document.get(), u"", kTemplate, FromUtf8((dir / "c.tif").string()), true);
  });
  EXPECT_EQ(e.Number(), err::kCancelled);
  EXPECT_EQ(e.Description(), u"Запись отменена пользователем.");
  EXPECT_TRUE(fs::is_empty(dir.Path())) << "a cancelled output leaves no file";
}

TEST_F(PrintToTiffTest, EngineFailureCarriesTheStepText) {
  TempDir dir("kvtiff");
  const std::u16string target = FromUtf8((dir / "x.tif").string());
  KavrinError e = FailureOf([&] {
    // The sheet code is not one the demo template can serve, so the failure arises in the engine
    // after the template was opened.
    PrintToTiff(std::u16string_view(u"<DOCUMENT><SHEET code=\"99999999\"/></DOCUMENT>"), u"",
                kTemplate, target, false);
  });
  // The number must be the engine's own, passed through, and not one of the component's.
  EXPECT_FALSE(IsOwnError(e.Number()));
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // engine's own wording after it open.
  EXPECT_EQ(e.Description().rfind(u"Печать в tiff-файл (" + target + u") : ", 0), 0u)
      << ToUtf8(e.Description());
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

class PrintToPrinterTest : public RealEngine {
 protected:
  void SetUp() override {
    RealEngine::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so it has to be checked
    // here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    // A machine that cannot run cupsd skips these tests instead of failing them.
    if (!cups.Running()) GTEST_SKIP() << "cupsd cannot be started here: " << cups.Failure();
  }
  // Each test gets a server of its own, with no queues until the test adds them.
  CupsServer cups;
};

// Each request names a missing template, yet the first two fail for other reasons. That fixes the
// order of the checks: printers present, then the number of copies, then the template file.
TEST_F(PrintToPrinterTest, ChecksComeBeforeTheTemplateIsOpened) {
  const std::u16string missing = u"/nowhere/1151001_5.01000_00.tif";
  KavrinError e =
      FailureOf([&] { PrintToPrinter(document.get(), 1, u"", missing, u"", false, 0); });
  EXPECT_EQ(e.Number(), err::kNoPrinters);
  EXPECT_EQ(e.Description(), u"Нет принтеров в системе.");
  EXPECT_TRUE(GetPrinterList().empty());

  cups.AddPdfQueue("Forms");
  e = FailureOf([&] { PrintToPrinter(document.get(), 0, u"", missing, u"", false, 0); });
  EXPECT_EQ(e.Number(), err::kWrongCopies);
  EXPECT_EQ(e.Description(), u"Неверно задано число копий.");

  e = FailureOf([&] { PrintToPrinter(document.get(), 1, u"", missing, u"Forms", false, 0); });
  EXPECT_EQ(e.Number(), err::kTemplateMissing);
  EXPECT_EQ(e.Description(), u"Отсутствует файл шаблона печати (" + missing + u").");
}

TEST_F(PrintToPrinterTest, PrinterListFollowsCupsWithTheDefaultMarked) {
  cups.AddPdfQueue("Forms");
  cups.AddPdfQueue("Accounts");
  std::vector<PrinterEntry> list = GetPrinterList();
  ASSERT_EQ(list.size(), 2u);
  // Forms was added first but comes second, so the list does not follow the order of creation.
  EXPECT_EQ(list[0].Name, u"Accounts");
  EXPECT_EQ(list[1].Name, u"Forms");
  // CUPS may have no default at all; then no entry is marked, and the first one is not put forward
  // instead.
  EXPECT_FALSE(list[0].IsDefault || list[1].IsDefault);

  cups.SetDefault("Forms");
  list = GetPrinterList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_FALSE(list[0].IsDefault);
  EXPECT_TRUE(list[1].IsDefault);
}

TEST_F(PrintToPrinterTest, JobReachesTheQueueWithTheListedSheetsAndCopies) {
  cups.AddPdfQueue("Forms");
  cups.AddPdfQueue("Accounts");
  cups.SetDefault("Forms");

  // No printer named: the default one. Two copies of the even sheets of two: two pages.
  PrintToPrinter(document.get(), 2, u"чет", kTemplate, u"", false, 0);
  // Printing returns before the queue has finished with the job, so the test waits for it to
  // arrive.
  auto jobs = cups.WaitForJobs("Forms", 1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(test::PdfPageCount(jobs[0].document), 2);

  // A named printer, every sheet, from the document's text.
  const std::u16string text = DemoText();
  PrintToPrinter(std::u16string_view(text), 1, u"", kTemplate, u"Accounts", false, 0);
  jobs = cups.WaitForJobs("Accounts", 1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(test::PdfPageCount(jobs[0].document), 2);
  std::string printed = test::PdfText(jobs[0].document);
  // Text taken from a PDF may have spaces or line breaks between characters that were placed one
  // by one in cells. Without them the number can be found as one run of digits.
  printed.erase(std::remove_if(printed.begin(), printed.end(), ::isspace), printed.end());
  EXPECT_NE(printed.find("7701234567"), std::string::npos) << printed;
}

// The queue that rejects jobs gets the same number and text as a network printer that is out of
// reach, while an unknown name and an empty one without a default are both a wrong name.
TEST_F(PrintToPrinterTest, PrinterFaultsHaveTheirOwnNumbers) {
  cups.AddPdfQueue("Forms");
  cups.AddPdfQueue("Closed");
  cups.RejectJobs("Closed");
  struct Case {
    const char16_t* printer;
    int32_t number;
    const char16_t* description;
  } cases[] = {
      {u"NoSuchPrinter", err::kWrongPrinterName, u"Неверное имя принтера."},
      {u"", err::kWrongPrinterName, u"Неверное имя принтера."},  // no default to stand in
      {u"Closed", err::kNetworkPrinterUnavailable, u"Сетевой принтер недоступен."},
  };
  for (const Case& c : cases) {
    KavrinError e =
        FailureOf([&] { PrintToPrinter(document.get(), 1, u"", kTemplate, c.printer, false, 0); });
    EXPECT_EQ(e.Number(), c.number) << ToUtf8(c.printer) << ": " << ToUtf8(e.Description());
    EXPECT_EQ(e.Description(), c.description) << ToUtf8(c.printer);
  }

  // Set only after the loop, so that the cases above fail because of the printer. The text speaks
  // of printing, where the TIFF output speaks of writing for the same number.
  engine::SetProgressHandler(&Cancel, nullptr);
  KavrinError e =
      FailureOf([&] { PrintToPrinter(document.get(), 1, u"", kTemplate, u"Forms", true, 0); });
  EXPECT_EQ(e.Number(), err::kCancelled);
  EXPECT_EQ(e.Description(), u"Печать отменена пользователем.");
}

TEST_F(PrintToPrinterTest, PrintersCommandListsQueuesAndMarksTheDefault) {
  cups.AddPdfQueue("Forms");
  cups.AddPdfQueue("Accounts");
  cups.SetDefault("Forms");
  std::ostringstream out, err;
  EXPECT_EQ(PrintersCommand(out, err), 0);
  // The default is marked with a star and the others get two spaces, which keeps the names in one
  // column.
  EXPECT_EQ(out.str(), "  Accounts\n* Forms\n");
  EXPECT_EQ(err.str(), "");
}

// A print server that cannot be reached is named with the cause, the same text for the list
// of printers (the command, the preview) and for a print request, which gets the number of
// the unreachable network printer: no socket, nobody at the socket, a server that hangs up
// on the request (the cause is that exchange's error, not a text left from an earlier
// call), a server that accepts the connection and never answers (as a stopped one).
TEST(PrinterList, UnreachablePrintServersAreNamedWithTheirCause) {
  // Only the sockets below are asked; no user setting names a printer.
  test::ScopedEnv destination("LPDEST", nullptr), printer("PRINTER", nullptr);
  TempDir dir("kvnocups");
  const kavrinprt::test::UnreachableServers unreachable(dir.Path());
  // The package name at the end of the command's message comes from this provider, so it has to be
  // registered before the command runs.
  RegisterPackageNameProvider();
  test::ScopedEnv engineLibrary("KAVRINPRT_ENGINE", KV_ENGINE_LIBRARY);
  for (const auto& c : unreachable.All()) {
    SCOPED_TRACE(c.socket);
    test::ScopedEnv server("CUPS_SERVER", c.socket.c_str());
    // libcups keeps the server name once it has it, so changing the variable alone would not move
    // later rounds to the next socket.
    cupsSetServer(c.socket.c_str());
    const std::string text = "Сервер печати «" + c.socket + "» недоступен (" + c.cause + ")";
    KavrinError e = FailureOf([] {
      // The template does not exist either, but the unreachable server must be reported first.
      PrintToPrinter(std::u16string_view(u"<DOCUMENT/>"), 1, u"", u"/x.tif", u"", false, 0);
    });
    EXPECT_EQ(e.Number(), err::kNetworkPrinterUnavailable);
    EXPECT_EQ(ToUtf8(e.Description()), text + ".");
    // The command reports it as a caller of the component would receive it, with the name
    // of the package at the end.
    std::ostringstream out, err;
    EXPECT_EQ(PrintersCommand(out, err), 1);
    EXPECT_EQ(err.str(), "error 0x80040001: Получение списка установленных принтеров : " + text +
                             ".   «Тарвелин 1.0.0».\n");
  }
  // Null takes libcups back to its default server, so tests that run later in this process do not
  // ask the last dead socket.
  cupsSetServer(nullptr);
}

}  // namespace
}  // namespace kavrinprt
