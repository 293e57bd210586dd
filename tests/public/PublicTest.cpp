// The component as a program outside it sees it: only the installed headers (kavrinprt.h and
// kavrinprt/), libkavrinprt.so, a C host with names of its own, and the Python module. Every
// output is read back: the PDF's pages, the TIFF's pages and each sheet's PDF417.
#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kavrinprt/KAVRINPrint.h"
#include "support/Barcodes.h"
#include "support/CupsServer.h"

namespace {

namespace fs = std::filesystem;
using kavrinprt::test::DecodedBarcodes;
using kavrinprt::test::DecodedPdfBarcodes;
using kavrinprt::test::PdfBytesPageCount;
using kavrinprt::test::ReadFile;
using kavrinprt::test::RunCommand;
using kavrinprt::test::TempDir;
using kavrinprt::test::TiffPageCount;

const std::string kTemplates = KV_TEMPLATES_DIR;
const std::string kDemo = std::string(KV_SAMPLES_DIR) + "/demo.txt";
const std::string kDemoErrors = std::string(KV_SAMPLES_DIR) + "/demo-errors.txt";
const char kRecipient[] = "Наименование налогового органа-получателя";
constexpr int kDemoSheets = 2;

std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

// The demonstration declaration as a caller's text (the file is in code page 866).
std::string DemoText() {
  std::string in = ReadFile(kDemo), out(in.size() * 2, '\0');
  iconv_t cd = iconv_open("UTF-8", "CP866");
  char* src = in.data();
  char* dst = out.data();
  size_t left = in.size(), room = out.size();
  iconv(cd, &src, &left, &dst, &room);
  iconv_close(cd);
  out.resize(out.size() - room);
  return out;
}

std::string Bytes(const std::vector<unsigned char>& v) {
  return std::string(v.begin(), v.end());
}

// Every sheet's PDF417 names the form and carries the declarant's ИНН.
void ExpectDemoBarcodes(const std::vector<std::string>& barcodes, int sheets) {
  ASSERT_EQ(static_cast<int>(barcodes.size()), sheets);
  for (const std::string& text : barcodes) {
    EXPECT_EQ(text.rfind("PRT1|1151001|5.01000", 0), 0u) << text;
    EXPECT_NE(text.find("7701234567"), std::string::npos) << text;
  }
}

void ExpectDemoPdf(const std::string& pdf, int sheets = kDemoSheets) {
  EXPECT_EQ(PdfBytesPageCount(pdf), sheets);
  ExpectDemoBarcodes(DecodedPdfBarcodes(pdf), sheets);
}

void ExpectDemoTiff(const fs::path& tiff, int sheets) {
  EXPECT_EQ(TiffPageCount(tiff), sheets);
  ExpectDemoBarcodes(DecodedBarcodes(tiff), sheets);
}

kavrinprt::KAVRINPrint2 DemoPrinter() {
  kavrinprt::KAVRINPrint2 printer;
  printer.PrintTiffFolder(kTemplates);
  printer.SetPrintTiffParam(kRecipient, "ИФНС России № 1");
  return printer;
}

#define EXPECT_ERROR(call, number, part)                                                  \
  do {                                                                                    \
    try {                                                                                 \
      call;                                                                               \
      ADD_FAILURE() << #call " did not fail";                                             \
    } catch (const kavrinprt::Error& e) {                                                 \
      EXPECT_EQ(static_cast<uint32_t>(e.Number()), static_cast<uint32_t>(number)) << e.what(); \
      EXPECT_NE(e.Description().find(part), std::string::npos) << e.what();               \
    }                                                                                     \
  } while (0)

TEST(CHost, OwnGlobalNamesDoNotTakeOverTheComponent) {
  TempDir out("kvhost");
  int status = -1;
  // Without a display, so that its preview fails as the component fails.
  const std::string log =
      RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + Quote(KV_C_HOST) + " " +
                     Quote(kTemplates) + " " + Quote(kDemo) + " " + Quote(out.Path()) + " 2>&1",
                 &status);
  ASSERT_EQ(status, 0) << log;
  ExpectDemoPdf(ReadFile(out / "c.pdf"));
  ExpectDemoPdf(ReadFile(out / "c-memory.pdf"));
  ExpectDemoTiff(out / "c.tif", 1);
  std::vector<fs::path> sheets;
  for (const auto& entry : fs::directory_iterator(out / "c-sheets")) sheets.push_back(entry.path());
  ASSERT_EQ(sheets.size(), static_cast<size_t>(kDemoSheets));
  for (const fs::path& sheet : sheets) ExpectDemoTiff(sheet, 1);
}

TEST(Facade, RendersFilesAndDataToPdfTiffAndMemory) {
  TempDir out("kvfacade");
  kavrinprt::KAVRINPrint2 printer = DemoPrinter();
  printer.RenderFile(kDemo, (out / "file.pdf").string());
  ExpectDemoPdf(ReadFile(out / "file.pdf"));
  printer.RenderData(DemoText(), (out / "data.tiff").string(), "1-2");
  ExpectDemoTiff(out / "data.tiff", kDemoSheets);
  ExpectDemoPdf(Bytes(printer.RenderToMemory(DemoText(), false)));
  const std::vector<unsigned char> tiff = printer.RenderToMemory(kDemo, true, "2", "tiff");
  std::ofstream(out / "memory.tif", std::ios::binary)
      .write(reinterpret_cast<const char*>(tiff.data()), static_cast<std::streamsize>(tiff.size()));
  ExpectDemoTiff(out / "memory.tif", 1);
  // The 1C forms put the number in front of the text.
  EXPECT_ERROR(printer.RenderFile1C(kDemo + ".missing", (out / "x.pdf").string()), 0x80040032u,
               "0x80040032 ");
  EXPECT_FALSE(fs::exists(out / "x.pdf"));
}

TEST(Facade, EveryEditionRenders) {
  kavrinprt::KAVRINPrint first;
  kavrinprt::KAVRINPrint3 third;
  for (kavrinprt::KAVRINPrintBase* object : {static_cast<kavrinprt::KAVRINPrintBase*>(&first),
                                             static_cast<kavrinprt::KAVRINPrintBase*>(&third)}) {
    object->PrintTiffFolder(kTemplates);
    object->SetPrintTiffParam(kRecipient, "ИФНС России № 1");
    ExpectDemoPdf(Bytes(object->RenderToMemory(kDemo, true, "1", "pdf")), 1);
  }
  EXPECT_EQ(first.Edition(), 1);
  EXPECT_EQ(third.ProgId(), "KAVRINPrt.KAVRINPrint3");
  // The first edition's page list has no copies part; the later ones accept "2:".
  EXPECT_ERROR(first.RenderToMemory(kDemo, true, "2:1"), 0x80040068u, "");
  EXPECT_EQ(PdfBytesPageCount(Bytes(third.RenderToMemory(kDemo, true, "2:1"))), 1);
}

TEST(Facade, FailuresAreThePrintMethods) {
  TempDir out("kvfacade");
  kavrinprt::KAVRINPrint2 printer = DemoPrinter();
  kavrinprt::ValidationReport report;
  EXPECT_ERROR(printer.RenderFile(kDemoErrors, (out / "e.pdf").string(), "", &report),
               0x80040014u, "Обнаружены ошибки в данных");
  EXPECT_FALSE(report.IsEmpty());
  EXPECT_NE(report.Xml().find("ИННЮЛ"), std::string::npos) << report.Xml();
  EXPECT_EQ(report.Findings().size(), 2u) << report.Xml();
  EXPECT_FALSE(fs::exists(out / "e.pdf"));
  // The same data printed fails the same way.
  kavrinprt::ValidationReport printed;
  EXPECT_ERROR(printer.PrintFile(kDemoErrors, "", "", 0, &printed), 0x80040014u,
               "Обнаружены ошибки в данных");
  EXPECT_EQ(printed.Xml(), report.Xml());

  // A folder error whose path holds the text of the engine's cancellation code is still
  // the folder error: engine failures are told apart by number, not by their text.
  const std::string missing = (out / "нет-(0x4c7)" / "x.tif").string();
  EXPECT_ERROR(printer.RenderFile(kDemo, missing), 0x80040001u,
               "Не удалось создать файл «" + missing + "»");

  EXPECT_ERROR(printer.RenderToMemory(kDemo, true, "", "png"), 0x80070057u, "png");
  EXPECT_ERROR(printer.RenderFile(kDemo, (out / "x.pdf").string(), "1-x"), 0x80040068u, "");
  EXPECT_ERROR(printer.SetPrintTiffParam("Имя", "x"), 0x80040004u, "");
  // The validation report of the caller that does not parse.
  kavrinprt::ValidationReport broken("<unclosed");
  EXPECT_ERROR(printer.RenderFile(kDemo, (out / "x.pdf").string(), "", &broken), 0x80070057u,
               "протокола проверки");
}

// Text that is not UTF-8 is refused with the argument's name, whatever argument it is.
TEST(Facade, TextThatIsNotUtf8IsRefusedByArgument) {
  kavrinprt::KAVRINPrint2 printer = DemoPrinter();
  const std::string bad = "\xD0\x98\xFF\xFE";
  EXPECT_ERROR(printer.PrintTiffFolder(bad), 0x80070057u, "value");
  EXPECT_ERROR(printer.SetPrintTiffParam(kRecipient, bad), 0x80070057u, "value");
  EXPECT_ERROR(printer.SetPrintTiffParam(bad, "x"), 0x80070057u, "name");
  EXPECT_ERROR(printer.RenderData(bad, "/nonexistent/x.pdf"), 0x80070057u, "data");
  EXPECT_ERROR(printer.RenderFile(bad, "/nonexistent/x.pdf"), 0x80070057u, "file");
  EXPECT_ERROR(printer.RenderFile(kDemo, bad), 0x80070057u, "target");
  EXPECT_ERROR(printer.PrintData(DemoText() + "\xC0\x80", "", "", 0), 0x80070057u, "data");
  EXPECT_ERROR(printer.PrintFile(kDemo, "1", bad, 0), 0x80070057u, "printer");
  // An overlong form, a surrogate, a cut sequence.
  for (const std::string& text : {std::string("\xE0\x80\xAF"), std::string("\xED\xA0\x80"),
                                  std::string("\xD0")})
    EXPECT_ERROR(printer.RenderFile(text, "/nonexistent/x.pdf"), 0x80070057u, "file");
  EXPECT_ERROR(printer.RenderFile(std::string("a\0b", 3), "/x.pdf"), 0x80070057u, "file");
  EXPECT_EQ(printer.GetPrintTiffParam(kRecipient).ToText(), "ИФНС России № 1");
}

TEST(Python, ModuleRendersAndRaisesKavrinError) {
  if (std::string(KV_PYTHON).empty()) GTEST_SKIP() << "no Python interpreter for this build";
  TempDir out("kvpython");
  int status = -1;
  const std::string log =
      RunCommand(std::string(KV_PYTHON_ENV) + " PYTHONPATH=" + Quote(KV_PYTHON_PATH) + " " +
                     Quote(KV_PYTHON) + " " +
                     Quote(KV_PYTHON_SCRIPT) + " " + Quote(kTemplates) + " " + Quote(kDemo) + " " +
                     Quote(kDemoErrors) + " " + Quote(out.Path()) + " 2>&1",
                 &status);
  ASSERT_EQ(status, 0) << log;
  ExpectDemoPdf(ReadFile(out / "bytes.pdf"));
  ExpectDemoPdf(ReadFile(out / "file.pdf"));
  ExpectDemoTiff(out / "bytes.tif", 1);
  ExpectDemoTiff(out / "data.tif", kDemoSheets);
}

}  // namespace
