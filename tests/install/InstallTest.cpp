// The package as its users get it: the build staged with `cmake --install` into a temporary
// prefix, the installed examples built against it with pkg-config and with find_package and
// run on the demonstration declaration against a private CUPS server, the installed program
// run from a prefix it was not built for, and the Debian package unpacked and run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ZXing/ReadBarcode.h>
#include <tiffio.h>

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
    for (const char* name : {"KAVRINPRT_ENGINE", "KAVRINPRT_UI", "KAVRINPRT_REGISTRY",
                             "LD_LIBRARY_PATH", "PKG_CONFIG_PATH", "CMAKE_PREFIX_PATH"})
      unsetenv(name);
    setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    setenv("TMPDIR", (work / "tmp").c_str(), 1);
    fs::create_directories(work / "tmp");
    Stage(prefix);
  }

  void Stage(const fs::path& where) {
    const Outcome install = Shell(Quote(KV_CMAKE) + " --install " + Quote(KV_BINARY_DIR) +
                                  " --prefix " + Quote(where.string()));
    ASSERT_EQ(install.status, 0) << Describe(install);
  }

  fs::path Lib() const { return prefix / KV_LIBDIR; }
  fs::path Share() const { return prefix / "share" / "kavrinprt"; }
  fs::path Templates() const { return Share() / "templates"; }
  fs::path Sample(const std::string& name) const { return Share() / "samples" / name; }
  fs::path Program() const { return prefix / "bin" / "kavrinprt"; }

  // Builds an installed example (c or cpp) with its Makefile over pkg-config or with its
  // CMakeLists over find_package; returns the program built.
  fs::path BuildExample(const std::string& example, const std::string& program, bool cmake) {
    const fs::path source = work / ("src-" + example + (cmake ? "-cmake" : "-make"));
    fs::copy(prefix / "share" / "doc" / "kavrinprt" / "examples" / example, source,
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
};

// What an installation holds: the libraries under their versioned names, the program, the
// headers, pkg-config and CMake files, the registry store, the demonstration template and
// its samples, the manual page; nothing points back into the build tree.
TEST_F(Installed, LaysOutEverythingUnderThePrefix) {
  const std::string so = std::string(".so.") + KV_VERSION_MAJOR;
  for (const fs::path& relative : {
           fs::path(KV_LIBDIR) / ("libkavrinprt" + so),
           fs::path(KV_LIBDIR) / ("libMORVAPDOCh" + so),
           fs::path(KV_LIBDIR) / "libMORVAPDOCh.so",  // the name the component opens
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
       })
    EXPECT_TRUE(fs::exists(prefix / relative)) << relative;
  if (KV_HAS_UI) {
    EXPECT_TRUE(fs::exists(Lib() / "libkavrinprt-ui.so"));
  }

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
    shown = !exited && FileHolds(maps, (Lib() / "libkavrinprt-ui.so").string()) &&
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

  const fs::path script =
      prefix / "share" / "doc" / "kavrinprt" / "examples" / "python" / "print_report.py";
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

// `cpack -G DEB` gives kavrinprt_<version>_<arch>.deb that declares the libraries and the
// fonts, Qt plugins and locale data it needs, and whose unpacked files render the
// demonstration declaration.
TEST(DebianPackage, DeclaresDependenciesAndRunsUnpacked) {
  if (std::string(KV_DPKG_DEB).empty()) GTEST_SKIP() << "dpkg-deb is not installed";
  TempDir work("kvdeb");

  const Outcome cpack = Shell(Quote(KV_CPACK) + " -G DEB --config " +
                              Quote(std::string(KV_BINARY_DIR) + "/CPackConfig.cmake") + " -B " +
                              Quote((work / "out").string()));
  ASSERT_EQ(cpack.status, 0) << Describe(cpack);
  const std::string arch = Shell("dpkg --print-architecture").output;
  const fs::path deb =
      work / "out" / ("kavrinprt_" KV_VERSION "_" + arch.substr(0, arch.find('\n')) + ".deb");
  ASSERT_TRUE(fs::exists(deb)) << cpack.output;

  const Outcome info = Shell(Quote(KV_DPKG_DEB) + " -I " + Quote(deb.string()));
  ASSERT_EQ(info.status, 0) << Describe(info);
  EXPECT_TRUE(Contains(info.output, "Package: kavrinprt\n")) << info.output;
  EXPECT_TRUE(Contains(info.output, "Version: " KV_VERSION "\n")) << info.output;
  const std::string depends =
      Shell(Quote(KV_DPKG_DEB) + " -f " + Quote(deb.string()) + " Depends").output;
  for (const char* package : {"libxml2", "libxslt1.1", "libtiff6", "libcairo2", "libpango-1.0-0",
                              "libzint", "libcups2", "fontconfig", "fonts-liberation2",
                              "qt6-image-formats-plugins", "qt6-translations-l10n", "locales"})
    EXPECT_TRUE(Contains(depends, package)) << package << " not in: " << depends;
  if (KV_HAS_UI) {
    EXPECT_TRUE(Contains(depends, "libqt6widgets6")) << depends;
  }

  const Outcome contents = Shell(Quote(KV_DPKG_DEB) + " -c " + Quote(deb.string()));
  for (const char* path : {"./usr/bin/kavrinprt", "./usr/include/kavrinprt.h", "/kavrinprt.pc",
                           "./usr/share/man/man1/kavrinprt.1.gz",
                           "./usr/share/kavrinprt/templates/1151001_5.01000_00.tif"})
    EXPECT_TRUE(Contains(contents.output, path)) << path;

  const fs::path root = work / "root";
  const Outcome unpack =
      Shell(Quote(KV_DPKG_DEB) + " -x " + Quote(deb.string()) + " " + Quote(root.string()));
  ASSERT_EQ(unpack.status, 0) << Describe(unpack);
  // Run as a new user would: nothing in the environment but the search path and the
  // user's folders.
  const fs::path tiff = work / "demo.tif";
  const Outcome render = Shell(
      "env -i PATH=/usr/bin:/bin TMPDIR=" + Quote(work.Path().string()) +
      " XDG_CONFIG_HOME=" + Quote((work / "config").string()) + " " +
      Quote((root / "usr" / "bin" / "kavrinprt").string()) + " render " +
      Quote((root / "usr" / "share" / "kavrinprt" / "samples" / "demo.xml").string()) + " -o " +
      Quote(tiff.string()) + " --param " + Quote(kRecipientParameter + "=" + kRecipient));
  ASSERT_EQ(render.status, 0) << Describe(render);
  EXPECT_EQ(TiffPageCount(tiff), 2);
}

}  // namespace
