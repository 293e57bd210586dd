// The kavrinprt program as a user runs it: options in any order, exit codes, the error line,
// and whole requests on the demonstration template.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "support/FifoReader.h"

namespace {

namespace fs = std::filesystem;

using namespace kavrinprt::test;

TEST(CommandLine, PageRangeOfTheFirstEditionFailsBeforeTheData) {
  // The same request with the options before and after the command name.
  for (const char* args : {"--edition 1 --templates /nowhere print --pages 2:1-3 any.txt",
                           "print any.txt --pages=2:1-3 --edition=1 --templates /nowhere",
                           "--pages 2:1-3 print --templates /nowhere any.txt --edition 1"}) {
    Outcome o = RunProgram(args);
    EXPECT_EQ(o.status, 1) << args;
    EXPECT_EQ(o.err, "error 0x80040068: Неверный диапазон страниц." + kTail + "\n") << args;
    EXPECT_EQ(o.out, "");
  }
  Outcome o = RunProgram("--1c --edition 1 --templates /nowhere print --pages 2:1-3 any.txt");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "error 0x80040068: 0x80040068 Неверный диапазон страниц." + kTail + "\n");
}

TEST(CommandLine, UsageErrorsAndHelp) {
  struct Row {
    const char* args;
    int status;
  };
  const Row rows[] = {
      {"", 2},
      {"frobnicate x", 2},
      {"print", 2},
      {"preview a.txt b.txt", 2},
      {"render a.txt b.txt -o x.pdf", 2},
      {"build a.txt b.txt", 2},
      {"check a.txt b.txt --jobs 0", 2},
      {"check - - --jobs 2", 2},
      {"print a.txt --colour", 2},
      {"print a.txt --pages", 2},
      {"print a.txt --edition 4", 2},
      {"print a.txt --progress zz", 2},
      {"print a.txt --progress 0x1G", 2},
      {"print a.txt --param novalue", 2},
      {"print a.txt -o out.tif", 2},
      {"preview a.txt --pages 1", 2},
      {"preview a.txt --no-print --edition 2", 2},
      {"render a.txt", 2},
      {"printers extra", 2},
      {"--help", 0},
  };
  for (const Row& row : rows) {
    Outcome o = RunProgram(row.args);
    EXPECT_EQ(o.status, row.status) << row.args << "\n" << o.err;
    if (row.status == 2) {
      EXPECT_NE(o.err.find("kavrinprt: "), std::string::npos) << row.args;
    }
  }
  for (const char* command : {"print", "preview", "build", "check", "render", "printers"}) {
    Outcome before = RunProgram(std::string("--help ") + command);
    Outcome after = RunProgram(std::string(command) + " --help");
    EXPECT_EQ(before.status, 0) << command;
    EXPECT_EQ(after.out, before.out) << command;
    EXPECT_EQ(before.out.rfind(std::string("Использование: kavrinprt ") + command, 0), 0u)
        << before.out;
  }
}

TEST(CommandLine, EnvironmentFailures) {
  // A store whose upgrade code lists no product: the installer's records are missing.
  TempDir empty("kvreg");
  kavrinprt::test::WriteFile(
      empty / "HKEY_CLASSES_ROOT.reg",
      "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\Installer\\UpgradeCodes\\" KV_UPGRADE_CODE "]\n");
  Outcome o = RunProgram("print x.txt", "KAVRINPRT_REGISTRY=" + Quoted(empty.Path().string()));
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err,
            "error 0x80040082: Повреждён пакет «Тарвелин», установите или восстановите его, "
            "воспользовавшись программой установки с сайта " KV_DOWNLOAD_SITE
            "  Дополнительная информация: В реестре Windows отсутствует информация о версии "
            "пакета.\n");

  o = RunProgram("print x.txt", "KAVRINPRT_ENGINE=" + Quoted((empty.Path() / "none.so").string()));
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err,
            "error 0x80050035: Повреждён пакет «Тарвелин». Восстановите его с помощью пакета "
            "установки, загрузив его с ресурса " KV_DOWNLOAD_SITE ".\n");

  // libcups is loaded when the print server is first asked; one that cannot be loaded
  // makes the server unreachable, with the loader's reason.
  const fs::path broken = empty / "libcups.so.2";
  kavrinprt::test::WriteFile(broken, "not a library");
  o = RunProgram("printers", "CUPS_SERVER=/run/kv-none.sock LD_LIBRARY_PATH=" +
                                 Quoted(empty.Path().string()));
  EXPECT_EQ(o.status, 1);
  // The reason is the system loader's, in its own words and language.
  const std::string head =
      "error 0x80040001: Получение списка установленных принтеров : Сервер печати "
      "«/run/kv-none.sock» недоступен (" + broken.string() + ": ";
  EXPECT_EQ(o.err.rfind(head, 0), 0u) << o.err;
  EXPECT_TRUE(o.err.ends_with(").   «Тарвелин " KV_VERSION "».\n")) << o.err;
}

TEST(CommandLine, BuildCheckAndRenderTheDemonstration) {
  TempDir dir("kvcli");
  const std::string common = "--templates " + Quoted(kTemplates) +
                             " --param 'Наименование налогового органа-получателя=ИФНС № 1'";
  const std::string demo = Quoted(kSamples + "/demo.txt");

  Outcome o = RunProgram("check " + demo + " " + common);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, kTemplates + "/1151001_5.01000_00.tif\n");
  EXPECT_EQ(o.err, "");

  const fs::path prt = dir / "demo-prt.xml";
  o = RunProgram(common + " build -o " + Quoted(prt.string()) + " " + demo);
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string xml = ReadFile(prt);
  EXPECT_NE(xml.find("<DOCUMENT"), std::string::npos);
  EXPECT_NE(xml.find("caption=\"demo.txt\""), std::string::npos);
  EXPECT_NE(xml.find("ИФНС № 1"), std::string::npos);

  // The data text on standard input; the document on standard output.
  o = RunProgram("build - " + common, "", Quoted(kSamples + "/demo.xml"));
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("<DOCUMENT"), std::string::npos);

  // The ready print document renders into one TIFF per sheet, or into one file.
  const fs::path sheets = dir / "sheets";
  fs::create_directory(sheets);
  o = RunProgram("render " + Quoted(prt.string()) + " -o " + Quoted(sheets.string()) + " " +
                 common);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(std::distance(fs::directory_iterator(sheets), fs::directory_iterator()), 2);
  const fs::path one = dir / "first.tif";
  o = RunProgram("render " + demo + " --pages 1 -o " + Quoted(one.string()) + " " + common);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadFile(one).substr(0, 2), "II");
}

// Libraries are looked for where the program and its own libraries say, never in the
// current folder: a folder holding files of the libraries' names (not loadable) changes
// nothing for the program, the engine it links or verify's reader module.
TEST(CommandLine, LibrariesInTheCurrentFolderAreNeverLoaded) {
  TempDir dir("kvcli");
  for (const char* name : {"libxml2.so.2", "libxslt.so.1", "libtiff.so.6", "libcairo.so.2",
                           "libMORVAPDOCh.so.1", "libZXing.so.2", "libpoppler-cpp.so.0"})
    WriteFile(dir / name, "not a library");
  const fs::path pdf = dir / "demo.pdf";
  const std::string inTheFolder = "env -C " + Quoted(dir.Path().string());
  Outcome o = RunProgram("render " + Quoted(kSamples + "/demo.txt") + " -o " +
                             Quoted(pdf.string()) + " --templates " + Quoted(kTemplates) +
                             " --param 'Наименование налогового органа-получателя=ИФНС № 1'",
                         inTheFolder);
  ASSERT_EQ(o.status, 0) << o.err;
  o = RunProgram("verify " + Quoted(pdf.string()), inTheFolder);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("страница 2: лист 11510021, штрихкод прочитан"), std::string::npos) << o.out;
}

TEST(CommandLine, VersionNamesEveryLibraryInUse) {
  for (const char* args : {"--version", "render --version", "--version --templates /x"}) {
    Outcome o = RunProgram(args);
    EXPECT_EQ(o.status, 0) << args << o.err;
    EXPECT_EQ(o.out.rfind(std::string("kavrinprt ") + KV_VERSION + "\n", 0), 0u) << o.out;
    EXPECT_NE(o.out.find(std::string("\nпакет: Тарвелин ") + KV_VERSION + "\n"), std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find(std::string("\nдвижок MORVAPDOCh: ") + KV_VERSION + "\n"),
              std::string::npos);
    // Each library with a dotted version as the process loaded it.
    std::vector<const char*> libraries{"libxml2", "libxslt", "libtiff", "cairo",
                                       "pango",   "zint",    "CUPS"};
    if (KV_HAS_UI) libraries.push_back("Qt");
    for (const char* library : libraries) {
      const size_t at = o.out.find(std::string("\n") + library + " ");
      ASSERT_NE(at, std::string::npos) << library << "\n" << o.out;
      const std::string version = o.out.substr(at + 2 + std::strlen(library));
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(version[0])) &&
                  version.find('.') < version.find('\n'))
          << library << ": " << version;
    }
  }
  // Qt is loaded for this answer only: a process that renders never maps it.
  TempDir dir("kvcli"), out("kvcli");
  const auto loaded = [&](const std::string& args) {
    for (const auto& e : fs::directory_iterator(dir.Path())) fs::remove(e.path());
    const Outcome o = RunProgram(
        args, "LD_DEBUG=files LD_DEBUG_OUTPUT=" + Quoted((dir / "ld").string()));
    EXPECT_LE(o.status, 1) << args;
    std::string libraries;
    for (const auto& e : fs::directory_iterator(dir.Path())) libraries += ReadFile(e.path());
    return libraries;
  };
  if (KV_HAS_UI) {
    EXPECT_NE(loaded("--version").find("libQt6Core.so"), std::string::npos);
  }
  const std::string rendering =
      loaded("render " + Quoted(kSamples + "/demo.txt") + " --templates " + Quoted(kTemplates) +
             " --param 'Наименование налогового органа-получателя=И' -o " +
             Quoted((out / "x.pdf").string()));
  EXPECT_NE(rendering.find("libcairo.so"), std::string::npos);
  EXPECT_EQ(rendering.find("libQt6"), std::string::npos);
  // Nor libcups and what it brings (TLS, Kerberos): it is loaded for the print server only.
  EXPECT_EQ(rendering.find("libcups.so"), std::string::npos);
  EXPECT_EQ(rendering.find("libgnutls.so"), std::string::npos);
  EXPECT_NE(loaded("printers").find("libcups.so"), std::string::npos);

  // Without the preview library the line says so and the answer stands.
  Outcome o = RunProgram("--version", "KAVRINPRT_UI=/nonexistent/libkavrinprt-ui.so");
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("\nQt: не определена, библиотека просмотра недоступна: error 0x"),
            std::string::npos)
      << o.out;
}

TEST(CommandLine, HintsOnTheUnsetRecipient) {
  TempDir dir("kvcli");
  const std::string templates = " --templates " + Quoted(kTemplates);
  const std::string demo = Quoted(kSamples + "/demo.txt");
  // check passes and warns in one line; the document it names would not build.
  Outcome o = RunProgram("check " + demo + templates);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, kTemplates + "/1151001_5.01000_00.tif\n");
  EXPECT_EQ(o.err,
            "предупреждение: шаблон печати заполняет параметр «Наименование налогового "
            "органа-получателя», он не задан: --param \"Наименование налогового "
            "органа-получателя=ЗНАЧЕНИЕ\"\n");

  // render, from a file and from standard input: the error line unchanged, then the hint.
  const std::string line =
      "error 0x80040001: Уточнение prtXML : Копирование полей специальных значений из шаблона "
      ": Элемент коллекции не найден." +
      kTail + "\n";
  o = RunProgram("render " + demo + templates + " -o " + Quoted((dir / "a.pdf").string()));
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, line + kRecipientHint);
  o = RunProgram("render -" + templates + " -o " + Quoted((dir / "a.pdf").string()), "",
                 Quoted(kSamples + "/demo.xml"));
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, line + kRecipientHint);
  EXPECT_FALSE(fs::exists(dir / "a.pdf"));

  // A ready print document needs no parameter: no warning.
  const fs::path prt = dir / "prt.xml";
  ASSERT_EQ(RunProgram("build " + demo + templates +
                       " --param 'Наименование налогового органа-получателя=И' -o " +
                       Quoted(prt.string()))
                .status,
            0);
  o = RunProgram("check " + Quoted(prt.string()) + templates);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");

  // Data errors come with their findings whatever the command; print stops before a printer.
  o = RunProgram("print " + Quoted(kSamples + "/demo-errors.txt") + templates);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("\n  code=ИННЮЛ: Не заполнено"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("подсказка"), std::string::npos) << o.err;
}

TEST(CommandLine, ReportFileOnDataErrors) {
  TempDir dir("kvcli");
  const fs::path report = dir / "report.xml";
  Outcome o = RunProgram("check " + Quoted(kSamples + "/demo-errors.txt") + " --templates " +
                         Quoted(kTemplates) + " --report " + Quoted(report.string()));
  EXPECT_EQ(o.status, 1);
  // The error line as the component gives it, then the findings of the report in its order.
  EXPECT_EQ(o.err, "error 0x80040014: Обнаружены ошибки в данных." + kTail +
                       "\n"
                       "  code=ИННЮЛ: Не заполнено обязательное поле «ИНН организации» (ИННЮЛ)\n"
                       "  code=ОтчетГод: Поле «Отчётный год» (ОтчетГод) должно состоять из 4 "
                       "цифр (указано «23»)\n");
  EXPECT_NE(ReadFile(report).find("<Error"), std::string::npos);

  // Clean data writes no report; a failed build leaves no output file behind.
  const fs::path clean = dir / "clean.xml", out = dir / "out.xml";
  o = RunProgram("check " + Quoted(kSamples + "/demo.txt") + " --templates " + Quoted(kTemplates) +
                 " --report " + Quoted(clean.string()));
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_FALSE(fs::exists(clean));
  o = RunProgram("build " + Quoted(kSamples + "/demo.txt") + " --templates " + Quoted(kTemplates) +
                 " -o " + Quoted(out.string()));
  EXPECT_EQ(o.status, 1);  // the recipient parameter is not set: the line, then the hint
  EXPECT_EQ(o.err,
            "error 0x80040001: Уточнение prtXML : Копирование полей специальных значений из "
            "шаблона : Элемент коллекции не найден." +
                kTail + "\n" + kRecipientHint);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

  // An output file that cannot be written is the program's own failure, in the same form.
  const std::string nowhere = (dir / "no" / "such" / "out.xml").string();
  o = RunProgram("build " + Quoted(kSamples + "/demo.txt") + " --templates " + Quoted(kTemplates) +
                 " --param 'Наименование налогового органа-получателя=И' -o " + Quoted(nowhere));
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "error 0x80040001: Запись документа в файл " + nowhere +
                       " : Нет такого файла или каталога." + kTail + "\n");
}

}  // namespace

namespace {

// print and printers against a private CUPS server (named to the program by CUPS_SERVER).
TEST(CommandLine, PrintsOnAPrivateServer) {
  kavrinprt::test::CupsServer cups;
  if (!cups.Running()) GTEST_SKIP() << cups.Failure();
  cups.AddPdfQueue("Forms");
  cups.AddPdfQueue("Other");
  cups.SetDefault("Forms");

  Outcome o = RunProgram("printers");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("* Forms\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("  Other\n"), std::string::npos) << o.out;

  const std::string common = "--templates " + Quoted(kTemplates) +
                             " --param 'Наименование налогового органа-получателя=ИФНС № 7'";
  o = RunProgram("print - --pages 3:2 --printer Other --progress 1 " + common, "",
                 Quoted(kSamples + "/demo.xml"));
  ASSERT_EQ(o.status, 0) << o.err;
  auto jobs = cups.WaitForJobs("Other", 1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].copies, 3);

  o = RunProgram("print " + Quoted(kSamples + "/demo.txt") + " --printer Nobody " + common);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "error 0x80040066: Неверное имя принтера." + kTail + "\n");
}

}  // namespace

namespace {

// preview with and without --no-print, against a preview library that records its calls.
TEST(CommandLine, PreviewAsksTheWindowForPrintPermission) {
  TempDir dir("kvcli");
  const std::string record = (dir / "record.txt").string();
  const std::string environment = "KAVRINPRT_UI=" + Quoted(KV_RECORDING_PREVIEW) +
                                  " QT_QPA_PLATFORM=offscreen KV_PREVIEW_RECORD=" + Quoted(record);
  const std::string common = Quoted(kSamples + "/demo.txt") + " --templates " + Quoted(kTemplates) +
                             " --param 'Наименование налогового органа-получателя=ИФНС'";
  Outcome o = RunProgram("preview --no-print " + common, environment);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(ReadFile(record).find("DataFileName demo.txt\nAllowPrint 0\nShowModal\n"),
            std::string::npos)
      << ReadFile(record);
  fs::remove(record);
  o = RunProgram("--edition 2 preview " + common, environment);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(ReadFile(record).find("AllowPrint 1\nShowModal\n"), std::string::npos);
}

}  // namespace

namespace {

// Every output of the program onto what may be at its path: standard output ("-"), a device
// node, a FIFO being read, a symlink to a file. Nothing at the path is replaced but a file.
TEST(CommandLine, OutputsGoOntoDevicesFifosSymlinksAndStandardOutput) {
  TempDir dir("kvcli");
  const std::string common = "--templates " + Quoted(kTemplates) +
                             " --param 'Наименование налогового органа-получателя=ИФНС № 1'";
  const std::string demo = Quoted(kSamples + "/demo.txt");
  const std::string errors = "check " + Quoted(kSamples + "/demo-errors.txt") + " --templates " +
                             Quoted(kTemplates) + " --report ";

  struct Row {
    std::string args;
    std::string head;  // of what standard output gets
  };
  const Row toOutput[] = {
      {common + " build " + demo + " -o -", "<?xml"},
      {common + " render " + demo + " --pages 1 -o - --format pdf", "%PDF-"},
      {common + " render " + demo + " --pages 1 -o -", "II*"},
      {errors + "-", "<?xml"},
  };
  for (const Row& row : toOutput) {
    Outcome o = RunProgram(row.args);
    EXPECT_EQ(o.status, row.args.rfind("check", 0) == 0 ? 1 : 0) << o.err;
    EXPECT_EQ(o.out.substr(0, row.head.size()), row.head) << row.args;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 0);

  std::vector<fs::path> targets;
  if (geteuid() == 0) {  // a device node like the null device, in the test folder
    targets.push_back(dir / "null");
    kavrinprt::test::RunCommand("mknod " + Quoted(targets.back().string()) + " c 1 3");
  }
  kavrinprt::test::WriteFile(dir / "real.xml", "");
  fs::create_symlink("real.xml", dir / "link.xml");
  targets.push_back(dir / "link.xml");
  targets.push_back(dir / "fifo");
  ASSERT_EQ(mkfifo(targets.back().c_str(), 0600), 0);
  for (const fs::path& path : targets) {
    const std::string type = kavrinprt::test::RunCommand("stat -c %F " + Quoted(path.string()));
    for (const Row& row : {Row{common + " build " + demo + " -o ", "<?xml"},
                           Row{errors, "<?xml"},
                           Row{common + " render " + demo + " --pages 1 -o ", "II*"}}) {
      SCOPED_TRACE(path.string() + ": " + row.args);
      std::optional<kavrinprt::test::FifoReader> reader;
      if (path.filename() == "fifo") reader.emplace(path);
      Outcome o = RunProgram(row.args + Quoted(path.string()));
      EXPECT_EQ(o.status, row.args.rfind("check", 0) == 0 ? 1 : 0) << o.err;
      EXPECT_EQ(o.err.find("0x80040001"), std::string::npos) << o.err;
      if (reader) {
        EXPECT_EQ(reader->Take().substr(0, row.head.size()), row.head);
      }
      if (path.filename() == "link.xml") {
        EXPECT_EQ(ReadFile(dir / "real.xml").substr(0, row.head.size()), row.head);
      }
      EXPECT_EQ(kavrinprt::test::RunCommand("stat -c %F " + Quoted(path.string())), type);
    }
  }
  // A FIFO nobody reads is refused at once rather than waited on.
  Outcome o = RunProgram(common + " build " + demo + " -o " + Quoted((dir / "fifo").string()));
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("Нет такого устройства или адреса"), std::string::npos) << o.err;
}

}  // namespace

namespace {

// No display: the same text with the step, whether nothing names a display or the display
// named cannot be reached (the UI library finds that out).
TEST(CommandLine, PreviewWithoutADisplayFailsWithOneText) {
  const std::string common = "preview " + Quoted(kSamples + "/demo.txt") + " --templates " +
                             Quoted(kTemplates) +
                             " --param 'Наименование налогового органа-получателя=ИФНС'";
  const std::string head = "error 0x80040001: Создание окна предпросмотра : Нет доступа к "
                           "графическому дисплею (";
  const std::string clear = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u KAVRINPRT_UI";
  Outcome o = RunProgram(common, clear);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, head + "не заданы DISPLAY, WAYLAND_DISPLAY и QT_QPA_PLATFORM)." + kTail + "\n");
  o = RunProgram(common, clear + " DISPLAY=:65000");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, head + "DISPLAY=:65000)." + kTail + "\n");
}

}  // namespace
