// Whole requests on the demonstration template: loading, recognition, template choice,
// validation, the print document, the diagnostic copies and the error forms on the way out.
#include <gtest/gtest.h>
#include <iconv.h>
#include <locale.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "api/KAVRINPrint.h"
#include "errors/FileIdentity.h"
#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "format23/ActiveXObjects.h"
#include "format23/FSRoutines.h"
#include "kavrinprt/Version.h"
#include "support/CupsServer.h"
#include "support/FailureOf.h"
#include "support/ScopedEnv.h"

namespace kavrinprt {
namespace {

using test::FailureOf;

namespace fs = std::filesystem;

const std::u16string kTail =
    u"   «Тарвелин "
    u"" KAVRINPRT_VERSION_TEXT u"».";
const std::u16string kRecipient = u"Наименование налогового органа-получателя";
const std::u16string kTemplates = FromUtf8(KV_TEMPLATES_DIR);
const std::string kSamples = KV_SAMPLES_DIR;

std::u16string Sample(const char* name) {
  return FromUtf8(kSamples + "/" + name);
}

std::u16string ReadSampleText(const char* name) {
  std::ifstream in(kSamples + "/" + name, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  return FromUtf8(bytes);
}

std::set<fs::path> Listing(const fs::path& dir) {
  return {fs::directory_iterator(dir), fs::directory_iterator()};
}

// A format-2/3 sample (code page 866) as the data text a caller would pass.
std::u16string ReadCp866Sample(const char* name) {
  std::ifstream in(kSamples + "/" + name, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  iconv_t cd = iconv_open("UTF-8", "CP866");
  std::string out(bytes.size() * 2, '\0');
  char* src = bytes.data();
  char* dst = out.data();
  size_t left = bytes.size(), room = out.size();
  iconv(cd, &src, &left, &dst, &room);
  iconv_close(cd);
  out.resize(out.size() - room);
  return FromUtf8(out);
}

class Request : public ::testing::Test {
 protected:
  // Each test has a temporary folder of its own, so that the diagnostic copies of tests
  // running at the same time do not mix.
  void SetUp() override {
    object.PrintTiffFolder(kTemplates);
    object.SetPrintTiffParam(kRecipient, u"ИФНС России № 1 по г. Москве");
  }
  // The request up to the finished print document (output 0).
  std::unique_ptr<XmlDocument> Build(const std::u16string& data, int32_t flags,
                                     std::u16string* templatePath = nullptr) {
    RequestResult result;
    RunRequest(flags, &object, {&data}, u"", u"", nullptr, 0, &result);
    if (templatePath) *templatePath = result.templatePath;
    return std::move(result.document);
  }
  test::TempDir tmp{"kvrequest"};
  test::ScopedEnv tmpdir{"TMPDIR", tmp.Path().c_str()};
  KAVRINPrint2 object;
};

TEST(FileNameOf, LastPieceOfEitherSeparator) {
  const std::pair<std::u16string, std::u16string> rows[] = {{u"C:\\in\\NO_NDS.txt", u"NO_NDS.txt"},
                                                            {u"/home/a/decl.txt", u"decl.txt"},
                                                            {u"mixed/dir\\x.txt", u"x.txt"},
                                                            {u"plain.txt", u"plain.txt"},
                                                            {u"folder/", u""},
                                                            {u"", u""}};
  for (const auto& [path, name] : rows) EXPECT_EQ(FileNameOf(path), name) << ToUtf8(path);
}

TEST_F(Request, FailuresReachTheCallerInTheirFinalForm) {
  struct Row {
    const char* what;
    std::u16string data;
    bool text;
    std::u16string pages;
    uint32_t number;
    std::u16string start;  // the description begins with it and ends with the package tail
  };
  // Each failure's own text is a folder of tests/cases; here the two forms of the public
  // methods, the 1C one with the number at its head, for a reworded and an own failure.
  const Row rows[] = {
      {"not format 2/3 file", Sample("bad-signature.txt"), false, u"", 0x8004000A,
       u"Файл данных - не файл формата 2/3 : "},
      {"bad copies", Sample("demo.txt"), false, u"0:1", 0x80040067,
       u"Неверное число копий, задайте от 1 до 100."},
  };
  for (const Row& row : rows) {
    for (bool for1C : {false, true}) {
      KavrinError e = FailureOf([&] {
        if (row.text)
          for1C ? object.PrintData1C(row.data, row.pages, u"", 0)
                : object.PrintData(row.data, row.pages, u"", 0);
        else
          for1C ? object.PrintFile1C(row.data, row.pages, u"", 0)
                : object.PrintFile(row.data, row.pages, u"", 0);
      });
      const std::u16string head = for1C ? HexHead(static_cast<int32_t>(row.number)) : u"";
      const std::string d = ToUtf8(e.Description());
      EXPECT_EQ(static_cast<uint32_t>(e.Number()), row.number) << row.what << ": " << d;
      EXPECT_EQ(d.rfind(ToUtf8(head + row.start), 0), 0u) << row.what << ": " << d;
      EXPECT_TRUE(e.Description().ends_with(kTail)) << row.what << ": " << d;
    }
  }
}

TEST_F(Request, FolderFailures) {
  object.PrintTiffFolder(u"/nowhere");
  KavrinError e = FailureOf([&] { object.PrintFile(Sample("demo.txt"), u"", u"", 0); });
  EXPECT_EQ(static_cast<uint32_t>(e.Number()), 0x80040046u);
  EXPECT_EQ(ToUtf8(e.Description()),
            ToUtf8(u"Отсутствует каталог шаблонов печати (/nowhere)." + kTail));
}

TEST_F(Request, FirstEditionRefusesCopiesBeforeOpeningTheData) {
  KAVRINPrint first;
  first.PrintTiffFolder(u"/nowhere");
  for (const char16_t* pages : {u"2:1", u"2:1-3"}) {
    KavrinError e = FailureOf([&] { first.PrintFile(u"/no/such.txt", pages, u"", 0); });
    EXPECT_EQ(static_cast<uint32_t>(e.Number()), 0x80040068u);
    EXPECT_EQ(ToUtf8(e.Description()), ToUtf8(u"Неверный диапазон страниц." + kTail));
  }
  // A preview never checks pages: it fails on the data instead.
  KavrinError e = FailureOf([&] { first.PreviewFile(u"/no/such.txt", 0); });
  EXPECT_EQ(static_cast<uint32_t>(e.Number()), 0x80040032u);
}

TEST_F(Request, ValidationReportFillsTheCallersObject) {
  auto report = CreateXmlDocument();
  ASSERT_TRUE(report->LoadXml(u"<Старый/>"));
  KavrinError e =
      FailureOf([&] { object.PrintFile(Sample("demo-errors.txt"), u"", u"", 0, report.get()); });
  EXPECT_EQ(static_cast<uint32_t>(e.Number()), 0x80040014u);
  ASSERT_FALSE(report->Empty());
  EXPECT_EQ(report->SelectSingleNode(u"//Старый"), nullptr);
  EXPECT_GE(report->SelectNodes(u"//Error").size(), 2u) << ToUtf8(report->Xml());

  // The same through late binding: the data text by reference, the report as a Variant.
  std::u16string text = ReadCp866Sample("demo-errors.txt");
  auto late = std::shared_ptr<XmlDocument>(CreateXmlDocument());
  std::vector<Variant> args{Variant::ByRef(text), Variant(u"1"), Variant(u""), Variant(int32_t{0}),
                            Variant(late)};
  e = FailureOf([&] { object.Invoke(u"PrintData1C", InvokeKind::Method, args); });
  EXPECT_EQ(static_cast<uint32_t>(e.Number()), 0x80040014u);
  EXPECT_EQ(ToUtf8(e.Description()), ToUtf8(u"0x80040014 Обнаружены ошибки в данных." + kTail));
  EXPECT_GE(late->SelectNodes(u"//Error").size(), 2u);
  EXPECT_EQ(text, ReadCp866Sample("demo-errors.txt"));

  // Data without errors leaves the report object alone.
  auto untouched = CreateXmlDocument();
  ASSERT_TRUE(untouched->LoadXml(u"<Старый/>"));
  const std::u16string demo = Sample("demo.txt");
  RequestResult result;
  RunRequest(request::kOutputNone, &object, {&demo}, u"", u"", untouched.get(), 0, &result);
  EXPECT_NE(untouched->SelectSingleNode(u"/Старый"), nullptr);
}

TEST_F(Request, UnsetRecipientIsAForeignFailureWithItsSteps) {
  KAVRINPrint3 fresh;
  fresh.PrintTiffFolder(kTemplates);
  KavrinError e = FailureOf([&] { fresh.PrintFile1C(Sample("demo.txt"), u"", u"", 0); });
  EXPECT_EQ(static_cast<uint32_t>(e.Number()), 0x80040001u);
  const std::string d = ToUtf8(e.Description());
  // The head shows the recorded number, the collection's not-found failure.
  EXPECT_EQ(d.rfind("0x5 ", 0), 0u) << d;
  EXPECT_NE(d.find("Копирование полей специальных значений из шаблона : Элемент коллекции не "
                   "найден."),
            std::string::npos)
      << d;
  EXPECT_TRUE(e.Description().ends_with(kTail)) << d;
}

TEST_F(Request, BuildsThePrintDocumentWithItsCaption) {
  std::u16string templatePath;
  auto document =
      Build(Sample("demo.txt"), request::kOutputNone | request::kDataFile, &templatePath);
  ASSERT_TRUE(document);
  EXPECT_EQ(templatePath, kTemplates + u"/1151001_5.01000_00.tif");
  EXPECT_EQ(NodeName(document->Root()), u"DOCUMENT");
  EXPECT_EQ(GetAttribute(document->Root(), u"caption"), u"demo.txt");
  EXPECT_EQ(document->SelectNodes(u"/DOCUMENT/SHEET").size(), 2u);
  xmlNodePtr recipient = document->SelectSingleNode(u"//*[@code2='Recipient']");
  ASSERT_NE(recipient, nullptr);
  EXPECT_EQ(NodeText(recipient), u"ИФНС России № 1 по г. Москве");

  // The same declaration as data text, and as format-5 XML text.
  for (const char* sample : {"demo.txt", "demo.xml"}) {
    const std::u16string text =
        std::string(sample) == "demo.txt" ? ReadCp866Sample(sample) : ReadSampleText(sample);
    auto fromText = Build(text, request::kOutputNone | request::kDataText);
    ASSERT_TRUE(fromText) << sample;
    const std::string caption = ToUtf8(GetAttribute(fromText->Root(), u"caption"));
    EXPECT_TRUE(std::regex_match(caption, std::regex(R"(\d{4}-\d{2}-\d{2}\(\d{4}\))"))) << caption;
  }
}

// What one request learnt of its files does not outlive it: the next request on the same
// thread sees a template taken away, a new edition and the template back again.
TEST_F(Request, EachRequestLooksAtItsFilesAfresh) {
  const fs::path folder = tmp.Path() / "templates";
  fs::create_directory(folder);
  const fs::path zero = folder / "1151001_5.01000_00.tif", one = folder / "1151001_5.01000_01.tif";
  fs::copy_file(ToUtf8(kTemplates) + "/1151001_5.01000_00.tif", zero);
  object.PrintTiffFolder(FromUtf8(folder.string()));
  auto chosen = [&]() -> std::string {
    std::u16string path;
    try {
      Build(Sample("demo.txt"), request::kOutputNone | request::kDataFile, &path);
    } catch (const KavrinError& e) {
      path = DecimalText(e.Number());
    }
    EXPECT_EQ(RequestFiles::Current(), nullptr);
    return ToUtf8(path);
  };
  EXPECT_EQ(chosen(), zero.string());
  fs::rename(zero, one);
  EXPECT_EQ(chosen(), one.string());
  fs::remove(one);
  EXPECT_EQ(chosen(), ToUtf8(DecimalText(err::kTemplateMissing)));
  fs::copy_file(ToUtf8(kTemplates) + "/1151001_5.01000_00.tif", zero);
  EXPECT_EQ(chosen(), zero.string());
}

TEST_F(Request, ReadyPrintDocumentIsNeitherValidatedNorTransformed) {
  auto built = Build(Sample("demo.txt"), request::kOutputNone);
  ASSERT_TRUE(built);
  const fs::path dir = fs::path(ToUtf8(TempFolder()));
  const std::u16string path = FromUtf8((dir / "ready-prt.xml").string());
  built->Save(path);
  const std::set<fs::path> before = Listing(dir);

  std::u16string templatePath;
  auto again = Build(path, request::kOutputNone | request::kDiagnosticCopies, &templatePath);
  ASSERT_TRUE(again);
  EXPECT_EQ(templatePath, kTemplates + u"/1151001_5.01000_00.tif");
  EXPECT_EQ(GetAttribute(again->Root(), u"caption"), u"demo.txt");  // no caption step
  EXPECT_EQ(again->Xml(), built->Xml());
  const std::set<fs::path> after = Listing(dir);
  EXPECT_EQ(before, after);  // no diagnostic copies for prtXML
  DeleteFileIfExists(path);
}

TEST_F(Request, DiagnosticCopiesAreNamedByTimeAndFile) {
  const fs::path dir = fs::path(ToUtf8(TempFolder()));
  auto run = [&](const std::u16string& data, int32_t kind) {
    const std::set<fs::path> before = Listing(dir);
    Build(data, request::kOutputNone | kind | request::kDiagnosticCopies);
    std::vector<std::string> made;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
      if (!before.count(entry.path())) {
        made.push_back(entry.path().filename().string());
        EXPECT_EQ(fs::status(entry.path()).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        // The 23XML of the data saves as its declaration says; the others in UTF-8.
        const std::string bytes = test::ReadFile(entry.path());
        const bool input = made.back().ends_with("-input.xml");
        EXPECT_EQ(bytes.find("encoding=\"windows-1251\"") != std::string::npos, input)
            << made.back() << ": " << bytes.substr(0, 60);
        if (input) {
          EXPECT_NE(bytes.find("\xC8\xE4\xD4\xE0\xE9\xEB"), std::string::npos);  // "ИдФайл"
        }
        fs::remove(entry.path());
      }
    std::sort(made.begin(), made.end());
    return made;
  };
  const std::string stamp = R"(\d{4}-\d{2}-\d{2}\(\d{6}\)-)";
  auto file = run(Sample("demo.txt"), request::kDataFile);
  ASSERT_EQ(file.size(), 3u);
  EXPECT_TRUE(std::regex_match(file[0], std::regex(stamp + "demo\\.txt-input\\.xml"))) << file[0];
  EXPECT_TRUE(std::regex_match(file[1], std::regex(stamp + "demo\\.txt-print\\.xml"))) << file[1];
  EXPECT_TRUE(std::regex_match(file[2], std::regex(stamp + "demo\\.txt-validate\\.xml")))
      << file[2];
  auto text = run(ReadCp866Sample("demo.txt"), request::kDataText);
  ASSERT_EQ(text.size(), 3u);
  EXPECT_TRUE(std::regex_match(text[0], std::regex(stamp + "-input\\.xml"))) << text[0];
}

TEST_F(Request, DiagnosticCopyOfAFailedBuild) {
  KAVRINPrint2 fresh;  // no recipient: building the sheets fails
  fresh.PrintTiffFolder(kTemplates);
  const fs::path dir = fs::path(ToUtf8(TempFolder()));
  const std::set<fs::path> before = Listing(dir);
  const std::u16string data = Sample("demo.txt");
  KavrinError e = FailureOf([&] {
    RunRequest(request::kOutputNone | request::kDiagnosticCopies, &fresh, {&data}, u"", u"",
               nullptr, 0);
  });
  EXPECT_EQ(static_cast<uint32_t>(e.Number()), 0x80040001u);
  int printCopies = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    if (!before.count(entry.path())) {
      printCopies += entry.path().string().ends_with("-demo.txt-print.xml");
      fs::remove(entry.path());
    }
  EXPECT_EQ(printCopies, 1);
}

// An owner that is none of the public objects has no print parameters.
class StrangeOwner : public RequestOwner {
 public:
  std::u16string PrintTiffFolder() const override { return kTemplates; }
  int Edition() const override { return 2; }
  const ParameterCollection* Parameters() const override { return nullptr; }
};

TEST_F(Request, DocumentObjectAndStrangeOwner) {
  auto data = CreateXmlDocument();
  ASSERT_TRUE(data->LoadXml(ReadSampleText("demo.xml")));
  StrangeOwner owner;
  KavrinError e = FailureOf([&] {
    RunRequest(request::kOutputNone | request::kDataDocument, &owner, {nullptr, data.get()}, u"",
               u"", nullptr, 0);
  });
  EXPECT_EQ(static_cast<uint32_t>(e.Number()), 0x80040001u);
  EXPECT_EQ(ToUtf8(e.Description()),
            ToUtf8(u"Разработчику: Недоделана работа с параметрами печати." + kTail));

  // A public owner turns the same document object into prtXML in place.
  RunRequest(request::kOutputNone | request::kDataDocument, &object, {nullptr, data.get()}, u"",
             u"", nullptr, 0);
  EXPECT_EQ(NodeName(data->Root()), u"DOCUMENT");
}

TEST_F(Request, ThreadLocaleComesBack) {
  locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  ASSERT_NE(c, static_cast<locale_t>(0));
  locale_t before = uselocale(c);
  Build(Sample("demo.txt"), request::kOutputNone);
  EXPECT_EQ(uselocale(static_cast<locale_t>(0)), c);
  FailureOf([&] { object.PrintFile(u"/no/such.txt", u"", u"", 0); });
  EXPECT_EQ(uselocale(static_cast<locale_t>(0)), c);
  uselocale(before);
  freelocale(c);
}

}  // namespace
}  // namespace kavrinprt

namespace kavrinprt {
namespace {

// Printing through a private CUPS server: the copies part of the page list reaches the job.
TEST_F(Request, PrintsChosenSheetsInCopies) {
  test::CupsServer cups;
  if (!cups.Running()) GTEST_SKIP() << cups.Failure();
  cups.AddPdfQueue("Forms");
  cups.SetDefault("Forms");

  object.PrintFile(Sample("demo.txt"), u"2:1", u"Forms", 0);
  auto jobs = cups.WaitForJobs("Forms", 1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].copies, 2);
  EXPECT_NE(test::PdfText(jobs[0].document).find("ИФНС России № 1"), std::string::npos);

  // The data text on the default printer, all sheets, in the first edition's form.
  KAVRINPrint first;
  first.PrintTiffFolder(kTemplates);
  first.SetPrintTiffParam(kRecipient, u"ИФНС России № 2");
  first.PrintData(ReadCp866Sample("demo.txt"), u"", u"", 0);
  jobs = cups.WaitForJobs("Forms", 2);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[1].copies, 1);

  KavrinError e = FailureOf([&] { object.PrintFile(Sample("demo.txt"), u"", u"Nobody", 0); });
  EXPECT_EQ(static_cast<uint32_t>(e.Number()), 0x80040066u);
  EXPECT_EQ(ToUtf8(e.Description()), ToUtf8(u"Неверное имя принтера." + kTail));
}

}  // namespace
}  // namespace kavrinprt

namespace kavrinprt {
namespace {

// Preview requests against a preview library that records what the window is asked.
class PreviewRequest : public Request {
 protected:
  test::ScopedEnv ui{"KAVRINPRT_UI", KV_RECORDING_PREVIEW};
  test::ScopedEnv platform{"QT_QPA_PLATFORM", "offscreen"};
  test::ScopedEnv record{"KV_PREVIEW_RECORD", (tmp / "record.txt").c_str()};
  std::string Record() {
    std::string text = test::ReadFile(tmp / "record.txt");
    fs::remove(tmp / "record.txt");
    return text;
  }
};

TEST_F(PreviewRequest, WindowGetsNoOwnerAndThePrintPermission) {
  KAVRINPrint3 third;
  third.PrintTiffFolder(kTemplates);
  third.SetPrintTiffParam(kRecipient, u"ИФНС № 3");
  third.PreviewFile(Sample("demo.txt"), 777, 0);
  EXPECT_EQ(Record(),
            "theDataAndTiff 2 1151001_5.01000_00.tif\n"
            "DataFileName demo.txt\n"
            "AllowPrint 0\n"
            "ShowModal\n");
  third.PreviewFile1C(Sample("demo.txt"), 0, 5);
  EXPECT_NE(Record().find("AllowPrint 1\n"), std::string::npos);

  // The earlier editions always allow printing; a data text is named by the time.
  object.PreviewData(ReadCp866Sample("demo.txt"), 12345);
  const std::string record = Record();
  EXPECT_EQ(record.find("hWndParent"), std::string::npos) << record;
  EXPECT_TRUE(std::regex_search(record, std::regex(R"(DataFileName \d{4}-\d{2}-\d{2}\(\d{4}\)\n)")))
      << record;
  EXPECT_NE(record.find("AllowPrint 1\n"), std::string::npos) << record;

  // A ready print document is shown on the template of its own print version.
  auto built = Build(Sample("demo.xml"), request::kOutputNone);
  const std::u16string path = FromUtf8((tmp / "ready.xml").string());
  built->Save(path);
  object.PreviewFile(path, 0);
  EXPECT_EQ(Record(),
            "theDataAndTiff 2 1151001_5.01000_00.tif\n"
            "DataFileName demo.xml\n"
            "AllowPrint 1\n"
            "ShowModal\n");
}

}  // namespace
}  // namespace kavrinprt
