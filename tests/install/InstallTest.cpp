// The package as its users get it: the build staged with `cmake --install` into a temporary
// prefix, the installed examples built against it with pkg-config and with find_package and
// run on the demonstration declaration against a private CUPS server, the installed program
// run from a prefix it was not built for and from the runtime component alone, and the
// Debian packages: what each holds and declares, lintian's verdict, the runtime unpacked
// and run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ZXing/ReadBarcode.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/CupsServer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kavrinprt::test::CupsServer;
using kavrinprt::test::ReadFile;
using kavrinprt::test::ScopedEnv;
using kavrinprt::test::TempDir;

const std::string kRecipientParameter = "Наименование налогового органа-получателя";
const std::string kRecipient = "Межрайонная ИФНС России № 51";
const std::string kDataErrors = "error 0x80040014";
const std::string kInn = "7701234567";  // ИННЮЛ of the demonstration declaration

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct Outcome {
  int status = -1;
  std::string output;  // standard output and standard error together
};

Outcome Shell(const std::string& commandLine) {
  Outcome run;
  run.output = kavrinprt::test::RunCommand("(" + commandLine + ") 2>&1", &run.status);
  return run;
}

std::string Describe(const Outcome& run) {
  return "exit status " + std::to_string(run.status) + ", output:\n" + run.output;
}

// Pages of a TIFF file (0 when it cannot be opened).
int TiffPageCount(const fs::path& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return 0;
  int pages = 0;
  do ++pages;
  while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return pages;
}

// The texts of the PDF417 symbols on the first page of a TIFF file.
std::vector<std::string> FirstPageBarcodes(const fs::path& path) {
  std::vector<std::string> texts;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return texts;
  uint32_t width = 0, height = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  std::vector<uint32_t> rgba(static_cast<size_t>(width) * height);
  const bool read =
      TIFFReadRGBAImageOriented(tif, width, height, rgba.data(), ORIENTATION_TOPLEFT, 0);
  TIFFClose(tif);
  if (!read) return texts;
  std::vector<uint8_t> gray(rgba.size());
  for (size_t i = 0; i < rgba.size(); ++i) gray[i] = static_cast<uint8_t>(TIFFGetG(rgba[i]));
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::PDF417);
  for (const ZXing::Result& r :
       ZXing::ReadBarcodes({gray.data(), static_cast<int>(width), static_cast<int>(height),
                            ZXing::ImageFormat::Lum},
                           hints))
    texts.push_back(r.text());
  return texts;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// An example run on the failing sample: the data errors number and the report's findings.
void ExpectDataErrorsReported(const Outcome& run) {
  EXPECT_EQ(run.status, 1) << Describe(run);
  EXPECT_TRUE(Contains(run.output, kDataErrors)) << run.output;
  EXPECT_TRUE(Contains(run.output, "ИННЮЛ")) << "report missing:\n" << run.output;
}

// A staged installation of this build. Each test has its own, in its own folder, and runs
// its programs with the variables that point the component elsewhere cleared, so that
// everything is found through the installed layout alone.
class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(work / "tmp");
    Stage(prefix);
  }

  // Stages the whole install, or one install component of it.
  void Stage(const fs::path& where, const std::string& component = "") {
    const Outcome install =
        Shell(Quote(KV_CMAKE) + " --install " + Quote(KV_BINARY_DIR) + " --prefix " +
              Quote(where.string()) + (component.empty() ? "" : " --component " + component));
    ASSERT_EQ(install.status, 0) << Describe(install);
  }

  fs::path Lib() const { return prefix / KV_LIBDIR; }
  fs::path Share() const { return prefix / "share" / "kavrinprt"; }
  fs::path Templates() const { return Share() / "templates"; }
  fs::path Sample(const std::string& name) const { return Share() / "samples" / name; }
  fs::path Program() const { return prefix / "bin" / "kavrinprt"; }
  fs::path UiLibrary() const { return Lib() / "kavrinprt" / "libkavrinprt-ui.so"; }
  fs::path Examples() const {
    return prefix / "share" / "doc" / "libkavrinprt-dev" / "examples";
  }

  // Builds an installed example (c or cpp) with its Makefile over pkg-config or with its
  // CMakeLists over find_package; returns the program built.
  fs::path BuildExample(const std::string& example, const std::string& program, bool cmake) {
    const fs::path source = work / ("src-" + example + (cmake ? "-cmake" : "-make"));
    fs::copy(Examples() / example, source,
             fs::copy_options::recursive);
    if (!cmake) {
      const Outcome make = Shell("PKG_CONFIG_PATH=" + Quote((Lib() / "pkgconfig").string()) +
                                 " make -C " + Quote(source.string()));
      EXPECT_EQ(make.status, 0) << Describe(make);
      return source / program;
    }
    const fs::path build = source / "build";
    const Outcome configure =
        Shell(Quote(KV_CMAKE) + " -S " + Quote(source.string()) + " -B " + Quote(build.string()) +
              " -DCMAKE_PREFIX_PATH=" + Quote(prefix.string()));
    EXPECT_EQ(configure.status, 0) << Describe(configure);
    // The package found is the staged one, not one installed on the machine.
    EXPECT_TRUE(Contains(ReadFile(build / "CMakeCache.txt"),
                         "KAVRINPrt_DIR:PATH=" + (Lib() / "cmake" / "KAVRINPrt").string()));
    const Outcome compile = Shell(Quote(KV_CMAKE) + " --build " + Quote(build.string()));
    EXPECT_EQ(compile.status, 0) << Describe(compile);
    return build / program;
  }

  // The example built with pkg-config and with find_package.
  std::vector<fs::path> BuildBothWays(const std::string& example, const std::string& program) {
    return {BuildExample(example, program, false), BuildExample(example, program, true)};
  }

  // Runs an example's printing on the queue "Forms" and checks the job it makes, the
  // `jobNumber`-th of the queue: the copies, the sheets (each copy repeated by the queue)
  // and, on the title sheet, the recipient parameter.
  void ExpectPrintsThroughCups(CupsServer& cups, const std::string& commandLine, size_t jobNumber,
                               int copies, int sheets, bool titleSheet) {
    const Outcome run = Shell(commandLine);
    ASSERT_EQ(run.status, 0) << Describe(run);
    const auto jobs = cups.WaitForJobs("Forms", jobNumber);
    ASSERT_EQ(jobs.size(), jobNumber);
    const auto& job = jobs.back();
    EXPECT_EQ(job.copies, copies);
    EXPECT_EQ(kavrinprt::test::PdfPageCount(job.document), copies * sheets);
    EXPECT_EQ(Contains(kavrinprt::test::PdfText(job.document), kRecipient), titleSheet);
  }

  TempDir work{"kvinstall"};
  fs::path prefix = work / "prefix";
  const ScopedEnv clearedVariables[6] = {
      {"KAVRINPRT_ENGINE", nullptr}, {"KAVRINPRT_UI", nullptr},    {"KAVRINPRT_REGISTRY", nullptr},
      {"LD_LIBRARY_PATH", nullptr},  {"PKG_CONFIG_PATH", nullptr}, {"CMAKE_PREFIX_PATH", nullptr}};
  const ScopedEnv configVariable{"XDG_CONFIG_HOME", (work / "config").string()};
  const ScopedEnv tmpVariable{"TMPDIR", (work / "tmp").string()};
};

// What an installation holds: the libraries under their versioned names, the program, the
// headers, pkg-config and CMake files, the registry store, the demonstration template and
// its samples, the English and the Russian manual pages; nothing points back into the build
// tree.
TEST_F(Installed, LaysOutEverythingUnderThePrefix) {
  const std::string so = std::string(".so.") + KV_VERSION_MAJOR;
  for (const fs::path& relative : {
           fs::path(KV_LIBDIR) / ("libkavrinprt" + so),
           fs::path(KV_LIBDIR) / ("libMORVAPDOCh" + so),  // the name the component opens
           fs::path(KV_LIBDIR) / "libMORVAPDOCh.so",
           fs::path(KV_LIBDIR) / "pkgconfig" / "kavrinprt.pc",
           fs::path(KV_LIBDIR) / "cmake" / "KAVRINPrt" / "KAVRINPrtConfig.cmake",
           fs::path("bin") / "kavrinprt",
           fs::path("include") / "kavrinprt.h",
           fs::path("include") / "kavrinprt" / "KAVRINPrint.h",
           fs::path("lib") / "python3" / "dist-packages" / "kavrinprt" / "__init__.py",
           fs::path("share") / "kavrinprt" / "registry" / "HKEY_CLASSES_ROOT.reg",
           fs::path("share") / "kavrinprt" / "registry" / "HKEY_LOCAL_MACHINE.reg",
           fs::path("share") / "kavrinprt" / "templates" / "1151001_5.01000_00.tif",
           fs::path("share") / "kavrinprt" / "samples" / "demo.txt",
           fs::path("share") / "man" / "man1" / "kavrinprt.1.gz",
           fs::path("share") / "man" / "man1" / "kavrinprt-template.1.gz",
           fs::path("share") / "man" / "ru" / "man1" / "kavrinprt.1.gz",
           fs::path("share") / "man" / "ru" / "man1" / "kavrinprt-template.1.gz",
           fs::path("share") / "doc" / "kavrinprt" / "copyright",
       })
    EXPECT_TRUE(fs::exists(prefix / relative)) << relative;
  if (KV_HAS_UI) {
    EXPECT_TRUE(fs::exists(UiLibrary()));
    EXPECT_FALSE(fs::exists(Lib() / "libkavrinprt-ui.so")) << "not for linking";
  }
  EXPECT_TRUE(fs::exists(Lib() / "kavrinprt" / "libkavrinprt-verify.so"));
  EXPECT_FALSE(fs::exists(Lib() / "libkavrinprt-verify.so")) << "not for linking";

  // The libraries carry their versioned names; the program finds them from its own folder.
  // Nothing keeps a run path into the build tree.
  for (const fs::path& binary :
       {Lib() / ("libkavrinprt" + so), Lib() / ("libMORVAPDOCh" + so), Program()}) {
    const Outcome dynamic = Shell("readelf -d " + Quote(binary.string()));
    ASSERT_EQ(dynamic.status, 0) << Describe(dynamic);
    EXPECT_FALSE(Contains(dynamic.output, KV_BINARY_DIR)) << binary << "\n" << dynamic.output;
    const std::string wanted = binary == Program()
                                   ? "runpath: [$ORIGIN/../" + std::string(KV_LIBDIR) + "]"
                                   : "soname: [" + binary.filename().string() + "]";
    EXPECT_TRUE(Contains(dynamic.output, wanted)) << binary << "\n" << dynamic.output;
  }
  for (const fs::path& text : {Lib() / "pkgconfig" / "kavrinprt.pc",
                               Lib() / "cmake" / "KAVRINPrt" / "KAVRINPrtTargets.cmake"})
    EXPECT_FALSE(Contains(ReadFile(text), KV_BINARY_DIR)) << text;
}

// The installed program renders the demonstration declaration from a prefix moved after the
// install: the component, the engine beside it and the registry store are found from where
// they lie, and the default template folder is the installed one.
TEST_F(Installed, ProgramRendersFromAMovedPrefix) {
  const fs::path moved = work / "moved";
  fs::rename(prefix, moved);
  prefix = moved;
  const fs::path tiff = work / "demo.tif";
  const Outcome render =
      Shell(Quote(Program().string()) + " render " + Quote(Sample("demo.txt").string()) + " -o " +
            Quote(tiff.string()) + " --param " + Quote(kRecipientParameter + "=" + kRecipient));
  ASSERT_EQ(render.status, 0) << Describe(render);
  EXPECT_EQ(TiffPageCount(tiff), 2);
  const std::vector<std::string> symbols = FirstPageBarcodes(tiff);
  ASSERT_FALSE(symbols.empty());
  EXPECT_TRUE(Contains(symbols[0], kInn)) << symbols[0];

  const Outcome check =
      Shell(Quote(Program().string()) + " check " + Quote(Sample("demo.txt").string()) +
            " --param " + Quote(kRecipientParameter + "=" + kRecipient));
  ASSERT_EQ(check.status, 0) << Describe(check);
  EXPECT_EQ(check.output, (Templates() / "1151001_5.01000_00.tif").string() + "\n");
}

// The runtime component alone, as the package kavrinprt installs it: no headers, no link
// names, no preview library. It renders all the same, verify reads the sheets back through
// its reader module, and a preview tells which package brings the window.
TEST_F(Installed, RuntimeComponentAloneRendersAndPreviewNamesThePackage) {
  const fs::path runtime = work / "runtime";
  Stage(runtime, "runtime");
  for (const fs::path& absent : {fs::path("include"), fs::path(KV_LIBDIR) / "libkavrinprt.so",
                                 fs::path(KV_LIBDIR) / "libMORVAPDOCh.so",
                                 fs::path(KV_LIBDIR) / "pkgconfig",
                                 fs::path(KV_LIBDIR) / "kavrinprt" / "libkavrinprt-ui.so"})
    EXPECT_FALSE(fs::exists(runtime / absent)) << absent;

  const std::string program = Quote((runtime / "bin" / "kavrinprt").string());
  const std::string sample =
      Quote((runtime / "share" / "kavrinprt" / "samples" / "demo.txt").string());
  const std::string recipient = " --param " + Quote(kRecipientParameter + "=" + kRecipient);
  const fs::path pdf = work / "demo.pdf";
  const Outcome render =
      Shell(program + " render " + sample + " -o " + Quote(pdf.string()) + recipient);
  ASSERT_EQ(render.status, 0) << Describe(render);
  EXPECT_EQ(kavrinprt::test::PdfPageCount(pdf), 2);
  const Outcome verify = Shell(program + " verify " + Quote(pdf.string()));
  EXPECT_EQ(verify.status, 0) << Describe(verify);
  EXPECT_EQ(verify.output,
            "страница 1: лист 11510011, штрихкод прочитан, структура верна\n"
            "страница 2: лист 11510021, штрихкод прочитан, структура верна\n");

  const Outcome preview =
      Shell("QT_QPA_PLATFORM=offscreen " + program + " preview " + sample + recipient);
  EXPECT_EQ(preview.status, 1) << Describe(preview);
  EXPECT_TRUE(Contains(preview.output, "Окно предпросмотра не установлено")) << preview.output;
  EXPECT_TRUE(Contains(preview.output, "Установите пакет kavrinprt-preview")) << preview.output;
}

// The C example, built both ways, prints two copies of both sheets; its failures carry the
// component's number and text, and the validation report of data that breaks the form.
TEST_F(Installed, CExampleBuiltBothWaysPrintsAndReportsFailures) {
  CupsServer cups;
  if (!cups.Running()) GTEST_SKIP() << cups.Failure();
  cups.AddPdfQueue("Forms");

  const std::vector<fs::path> programs = BuildBothWays("c", "print_declaration");
  size_t jobs = 0;
  for (const fs::path& program : programs) {
    const std::string command = Quote(program.string()) + " -t " + Quote(Templates().string()) +
                                " -p Forms -n 2:1-2 -r " + Quote(kRecipient) + " ";
    ExpectPrintsThroughCups(cups, command + Quote(Sample("demo.txt").string()), ++jobs, 2, 2, true);

    const Outcome invalid = Shell(command + Quote(Sample("demo-errors.txt").string()));
    ExpectDataErrorsReported(invalid);

    const Outcome noPrinter = Shell(Quote(program.string()) + " -t " + Quote(Templates().string()) +
                                    " -p Nobody " + Quote(Sample("demo.txt").string()));
    EXPECT_EQ(noPrinter.status, 1) << Describe(noPrinter);
    EXPECT_TRUE(Contains(noPrinter.output, "error 0x80040066: Неверное имя принтера."))
        << noPrinter.output;
  }
}

// Starts `argv` with `extraEnv` added to the environment, output into `log`.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
            const fs::path& log) {
  // getenv finds the first entry of a name: the given ones replace those inherited.
  std::vector<std::string> env = extraEnv;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& extra : extraEnv) replaced = replaced || extra.rfind(name, 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Whether the file exists and holds `part`.
bool FileHolds(const fs::path& path, const std::string& part) {
  std::error_code ec;
  return fs::exists(path, ec) && Contains(ReadFile(path), part);
}

// The C++ example, built both ways, prints three copies of the second sheet through the
// C++ interface; its preview opens the window from the installed UI library, and without a
// display it fails with a message instead of aborting.
TEST_F(Installed, CppExampleBuiltBothWaysPrintsAndPreviews) {
  CupsServer cups;
  if (!cups.Running()) GTEST_SKIP() << cups.Failure();
  cups.AddPdfQueue("Forms");

  const std::vector<fs::path> programs = BuildBothWays("cpp", "preview_declaration");
  size_t jobs = 0;
  for (const fs::path& program : programs) {
    const std::string command = Quote(program.string()) + " -t " + Quote(Templates().string()) +
                                " -r " + Quote(kRecipient) + " ";
    ExpectPrintsThroughCups(
        cups, command + "-p Forms -n 3:2 --no-preview " + Quote(Sample("demo.txt").string()),
        ++jobs, 3, 1, false);

    const Outcome invalid =
        Shell(command + "-p Forms " + Quote(Sample("demo-errors.txt").string()));
    ExpectDataErrorsReported(invalid);

    const Outcome noDisplay = Shell("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                    command + "--no-print " + Quote(Sample("demo.txt").string()));
    EXPECT_EQ(noDisplay.status, 1) << Describe(noDisplay);
    EXPECT_TRUE(Contains(noDisplay.output, "error 0x") && Contains(noDisplay.output, "DISPLAY"))
        << noDisplay.output;
  }

  if (!KV_HAS_UI) GTEST_SKIP() << "built without the preview library";
  // The window is modal until the user closes it. It is up once the installed UI library is
  // loaded, the window has painted (it saves its state in the user's settings then) and the
  // folder of the sheet images has been made; then the test ends it.
  const fs::path tmp = work / "preview-tmp", config = work / "preview-config";
  const fs::path log = work / "preview.log";
  fs::create_directories(tmp);
  const pid_t pid = Spawn(
      {programs[1].string(), "-t", Templates().string(), "-r", kRecipient, "--no-print",
       Sample("demo.txt").string()},
      {"QT_QPA_PLATFORM=offscreen", "TMPDIR=" + tmp.string(), "XDG_CONFIG_HOME=" + config.string()},
      log);
  ASSERT_GT(pid, 0);
  const fs::path maps = "/proc/" + std::to_string(pid) + "/maps";
  const fs::path images = tmp / ("kavrinprt-" + std::to_string(getuid()));
  bool shown = false, exited = false;
  int status = 0;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!shown && !exited && std::chrono::steady_clock::now() < limit) {
    exited = waitpid(pid, &status, WNOHANG) == pid;
    shown = !exited && FileHolds(maps, UiLibrary().string()) &&
            FileHolds(config / "kavrinprt" / "HKEY_CURRENT_USER.reg", "Interface.PreviewWindow") &&
            fs::is_directory(images);
    if (!shown && !exited) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!exited) {
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(shown) << "the preview ended or never showed:\n" << ReadFile(log);
}

// The Python example prints over ctypes and shows the validation report of the failing sample.
TEST_F(Installed, PythonExampleShowsTheValidationReport) {
  if (std::string(KV_PYTHON).empty()) GTEST_SKIP() << "no Python interpreter";
  CupsServer cups;
  if (!cups.Running()) GTEST_SKIP() << cups.Failure();
  cups.AddPdfQueue("Forms");

  const fs::path script = Examples() / "python" / "print_report.py";
  // The installed module finds the installed library from its own place.
  const Outcome run =
      Shell("PYTHONPATH=" + Quote((prefix / "lib" / "python3" / "dist-packages").string()) + " " +
            Quote(KV_PYTHON) + " " + Quote(script.string()) + " -t " +
            Quote(Templates().string()) + " -p Forms -r " + Quote(kRecipient));
  EXPECT_EQ(run.status, 1) << Describe(run);  // the failing sample fails
  EXPECT_TRUE(Contains(run.output, "printed " + Sample("demo.txt").string() + " (2:1-2)"))
      << run.output;
  EXPECT_TRUE(Contains(run.output, kDataErrors)) << run.output;
  EXPECT_TRUE(Contains(run.output, "Протокол проверки")) << run.output;
  EXPECT_TRUE(Contains(run.output, "[code=ИННЮЛ]")) << run.output;
  const auto jobs = cups.WaitForJobs("Forms", 1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].copies, 2);
}

// The Debian packages of a build, made once by `cpack -G DEB` for the tests that read them.
class DebianPackages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::string(KV_DPKG_DEB).empty()) return;
    work_ = new TempDir("kvdeb");
    made_ = new Outcome(Shell(Quote(KV_CPACK) + " -G DEB --config " +
                              Quote(std::string(KV_BINARY_DIR) + "/CPackConfig.cmake") + " -B " +
                              Quote((work_->Path() / "out").string())));
  }
  static void TearDownTestSuite() {
    delete made_;
    delete work_;
    made_ = nullptr;
    work_ = nullptr;
  }
  void SetUp() override {
    if (!made_) GTEST_SKIP() << "dpkg-deb is not installed";
    ASSERT_EQ(made_->status, 0) << Describe(*made_);
  }

  // <package>_<version>-1_<arch>.deb
  static fs::path Deb(const std::string& package, std::string arch = "") {
    if (arch.empty()) {
      arch = Shell("dpkg --print-architecture").output;
      arch = arch.substr(0, arch.find('\n'));
    }
    return work_->Path() / "out" / (package + "_" KV_VERSION "-1_" + arch + ".deb");
  }
  static std::string Field(const std::string& package, const std::string& field) {
    std::string value = Shell(Quote(KV_DPKG_DEB) + " -f " + Quote(Deb(package).string()) + " " +
                              field).output;
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  // The paths the package holds, one a line, as "./usr/..." (a link as "path -> target").
  static std::string Contents(const std::string& package) {
    return Shell(Quote(KV_DPKG_DEB) + " -c " + Quote(Deb(package).string()) +
                 " | awk '{$1=$2=$3=$4=$5=\"\"; sub(/^ +/, \"\"); print}'")
        .output;
  }
  static std::string ControlFile(const std::string& package, const std::string& name) {
    return Shell(Quote(KV_DPKG_DEB) + " --ctrl-tarfile " + Quote(Deb(package).string()) +
                 " | tar -xOf - ./" + name)
        .output;
  }

  static inline TempDir* work_ = nullptr;
  static inline Outcome* made_ = nullptr;
};

const std::string kExact = "kavrinprt (= " KV_VERSION "-1)";
const std::string kLib = "./usr/" KV_LIBDIR "/";

// kavrinprt: the component, the engine, the programs, the data and both manual pages, with
// the libraries' dependencies found by dpkg-shlibdeps and what no link names; no Qt, no
// development file, no unversioned library but verify's reader module in the private folder;
// shlibs, and ldconfig through the trigger only.
TEST_F(DebianPackages, RuntimeHoldsTheComponentWithoutQtOrDevelopmentFiles) {
  EXPECT_EQ(Field("kavrinprt", "Package"), "kavrinprt");
  EXPECT_EQ(Field("kavrinprt", "Version"), KV_VERSION "-1");
  const std::string depends = Field("kavrinprt", "Depends");
  for (const char* package : {"libxml2", "libxslt1.1", "libtiff6", "libcairo2", "libpango-1.0-0",
                              "libzint", "libcups2", "libpoppler-cpp", "libzxing", "fontconfig",
                              "fonts-liberation2", "locales | locales-all", "libc-l10n"})
    EXPECT_TRUE(Contains(depends, package)) << package << " not in: " << depends;
  EXPECT_FALSE(Contains(depends, "qt")) << depends;

  const std::string contents = Contents("kavrinprt");
  for (const std::string& path :
       {std::string("./usr/bin/kavrinprt\n"), std::string("./usr/bin/kavrinprt-template\n"),
        kLib + "libkavrinprt.so." KV_VERSION_MAJOR " -> ",
        kLib + "libMORVAPDOCh.so." KV_VERSION_MAJOR " -> ",
        std::string("./usr/share/man/man1/kavrinprt.1.gz\n"),
        std::string("./usr/share/man/ru/man1/kavrinprt.1.gz\n"),
        std::string("./usr/share/kavrinprt/templates/1151001_5.01000_00.tif\n"),
        std::string("./usr/share/kavrinprt/samples/demo.txt\n"),
        std::string("./usr/share/kavrinprt/registry/HKEY_CLASSES_ROOT.reg\n"),
        std::string("./usr/share/doc/kavrinprt/copyright\n"),
        std::string("./usr/share/doc/kavrinprt/changelog.Debian.gz\n"),
        kLib + "kavrinprt/libkavrinprt-verify.so\n"})
    EXPECT_TRUE(Contains(contents, path)) << path << " not in:\n" << contents;
  // verify's reader module is the one unversioned library: it is loaded by path, never linked.
  std::string linkable = contents;
  const std::string module = kLib + "kavrinprt/libkavrinprt-verify.so\n";
  if (const size_t at = linkable.find(module); at != std::string::npos)
    linkable.erase(at, module.size());
  for (const char* path : {"./usr/include/", ".so\n", ".so -> ", ".pc\n", "/cmake/",
                           "libkavrinprt-ui", ".pyc", "__pycache__"})
    EXPECT_FALSE(Contains(linkable, path)) << path << " in:\n" << contents;

  EXPECT_EQ(ControlFile("kavrinprt", "triggers"), "activate-noawait ldconfig\n");
  const std::string shlibs = ControlFile("kavrinprt", "shlibs");
  EXPECT_TRUE(Contains(shlibs, "libkavrinprt " KV_VERSION_MAJOR " kavrinprt (>= " KV_VERSION "-1)"))
      << shlibs;
  EXPECT_TRUE(Contains(shlibs, "libMORVAPDOCh " KV_VERSION_MAJOR " kavrinprt")) << shlibs;
  for (const char* script : {"postinst", "postrm"}) {
    std::string commands;  // the script without its comment lines
    for (const std::string& line : Lines(ControlFile("kavrinprt", script)))
      if (line.find_first_not_of(' ') == std::string::npos ||
          line[line.find_first_not_of(' ')] != '#')
        commands += line + "\n";
    EXPECT_FALSE(Contains(commands, "ldconfig")) << script << ":\n" << commands;
  }
  EXPECT_TRUE(Contains(ControlFile("kavrinprt", "postinst"), "locale-gen"));
}

// kavrinprt-preview holds the UI library in the component's private folder and brings Qt;
// libkavrinprt-dev holds the headers and link names and needs nothing but kavrinprt;
// python3-kavrinprt holds the module, never a compiled file, and compiles and cleans it.
TEST_F(DebianPackages, PreviewDevelopmentAndPythonPackagesHoldTheirOwnFiles) {
  if (KV_HAS_UI) {
    const std::string depends = Field("kavrinprt-preview", "Depends");
    for (const std::string& package :
         {kExact, std::string("libqt6widgets6"), std::string("qt6-qpa-plugins"),
          std::string("qt6-image-formats-plugins"), std::string("qt6-translations-l10n")})
      EXPECT_TRUE(Contains(depends, package)) << package << " not in: " << depends;
    const std::string contents = Contents("kavrinprt-preview");
    EXPECT_TRUE(Contains(contents, kLib + "kavrinprt/libkavrinprt-ui.so\n")) << contents;
    EXPECT_FALSE(Contains(contents, "./usr/bin/")) << contents;
  }

  EXPECT_EQ(Field("libkavrinprt-dev", "Depends"), kExact);
  const std::string contents = Contents("libkavrinprt-dev");
  for (const std::string& path :
       {std::string("./usr/include/kavrinprt.h\n"), kLib + "libkavrinprt.so -> ",
        kLib + "pkgconfig/kavrinprt.pc\n", kLib + "cmake/KAVRINPrt/KAVRINPrtConfig.cmake\n",
        std::string("./usr/share/doc/libkavrinprt-dev/examples/c/print_declaration.c\n"),
        std::string("./usr/share/doc/libkavrinprt-dev/copyright\n")})
    EXPECT_TRUE(Contains(contents, path)) << path << " not in:\n" << contents;
  for (const std::string& path :
       {kLib + "libkavrinprt.so." KV_VERSION_MAJOR " -> ", kLib + "libkavrinprt.so." KV_VERSION,
        std::string("./usr/bin/"), std::string(".pyc"), std::string("__pycache__")})
    EXPECT_FALSE(Contains(contents, path)) << path << " in:\n" << contents;

  if (!fs::exists(Deb("python3-kavrinprt", "all")))
    GTEST_SKIP() << "built without the Python module";
  const fs::path python = Deb("python3-kavrinprt", "all");
  const std::string pythonDepends =
      Shell(Quote(KV_DPKG_DEB) + " -f " + Quote(python.string()) + " Depends").output;
  EXPECT_TRUE(Contains(pythonDepends, "python3")) << pythonDepends;
  EXPECT_TRUE(Contains(pythonDepends, "kavrinprt (")) << pythonDepends;
  const std::string files = Shell(Quote(KV_DPKG_DEB) + " -c " + Quote(python.string())).output;
  EXPECT_TRUE(Contains(files, "./usr/lib/python3/dist-packages/kavrinprt/__init__.py")) << files;
  EXPECT_FALSE(Contains(files, ".pyc") || Contains(files, "__pycache__")) << files;
  const std::string control = Shell(Quote(KV_DPKG_DEB) + " --ctrl-tarfile " +
                                    Quote(python.string()) + " | tar -xOf - ./postinst ./prerm")
                                  .output;
  EXPECT_TRUE(Contains(control, "py3compile -p python3-kavrinprt")) << control;
  EXPECT_TRUE(Contains(control, "py3clean -p python3-kavrinprt")) << control;
}

// lintian at its default profile finds no error and no warning in any of the packages.
TEST_F(DebianPackages, LintianFindsNothing) {
  if (std::string(KV_LINTIAN).empty()) GTEST_SKIP() << "lintian is not installed";
  std::string debs;
  for (const auto& entry : fs::directory_iterator(work_->Path() / "out"))
    if (entry.path().extension() == ".deb") debs += " " + Quote(entry.path().string());
  ASSERT_FALSE(debs.empty());
  // As root lintian says so on standard error; that note is no finding.
  const Outcome lintian = Shell(Quote(KV_LINTIAN) + debs +
                                " 2>&1 | grep -v '^running with root privileges'; exit 0");
  EXPECT_EQ(lintian.output, "") << lintian.output;
}

// The runtime package unpacked alone renders the demonstration declaration, run as a new
// user would: nothing in the environment but the search path and the user's folders. Its
// manual pages tell man-db their encoding.
TEST_F(DebianPackages, RuntimeUnpackedAloneRenders) {
  const fs::path root = work_->Path() / "root";
  const Outcome unpack = Shell(Quote(KV_DPKG_DEB) + " -x " + Quote(Deb("kavrinprt").string()) +
                               " " + Quote(root.string()));
  ASSERT_EQ(unpack.status, 0) << Describe(unpack);
  const fs::path tiff = work_->Path() / "demo.tif";
  const Outcome render = Shell(
      "env -i PATH=/usr/bin:/bin TMPDIR=" + Quote(work_->Path().string()) +
      " XDG_CONFIG_HOME=" + Quote((work_->Path() / "config").string()) + " " +
      Quote((root / "usr" / "bin" / "kavrinprt").string()) + " render " +
      Quote((root / "usr" / "share" / "kavrinprt" / "samples" / "demo.xml").string()) + " -o " +
      Quote(tiff.string()) + " --param " + Quote(kRecipientParameter + "=" + kRecipient));
  ASSERT_EQ(render.status, 0) << Describe(render);
  EXPECT_EQ(TiffPageCount(tiff), 2);

  for (const char* page : {"man1/kavrinprt.1.gz", "ru/man1/kavrinprt.1.gz"}) {
    const Outcome first = Shell("zcat " + Quote((root / "usr/share/man" / page).string()) +
                                " | head -1");
    EXPECT_EQ(first.output, "'\\\" -*- coding: UTF-8 -*-\n") << page;
  }
}

}  // namespace
