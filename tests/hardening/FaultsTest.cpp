// Faults of whole requests: each fails with its number and a clear text and leaves nothing
// behind. Most cases run the command-line program, one process each, so that every case
// loads the engine library afresh and sees its own environment.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <tiffio.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "Sheets.h"
#include "engineapi/FlatApiDllCalls.h"
#include "errors/Text.h"
#include "format23/Conv23XML.h"
#include "output/Printers.h"
#include "support/CupsServer.h"
#include "support/FailureOf.h"
#include "support/ScopedEnv.h"

namespace kavrinprt::test {
namespace {

namespace fs = std::filesystem;

const std::string kTemplateName = "1151001_5.01000_00.tif";
const std::string kDemo = KV_SAMPLES_DIR "/demo.txt";
const std::string kRepair =
    "Повреждён пакет «Тарвелин». Восстановите его с помощью пакета установки, загрузив его с "
    "ресурса ";

std::string Quoted(const std::string& s) {
  return "'" + s + "'";
}

struct Outcome {
  int status = -1;
  std::string err;  // standard error
};

// Runs `kavrinprt ARGS` with the recipient set and its temporary area in `temp`.
Outcome RunProgram(const std::string& args, const fs::path& temp, const std::string& env = "") {
  const fs::path errFile = temp.parent_path() / "stderr.txt";
  Outcome o;
  RunCommand("env TMPDIR=" + Quoted(temp.string()) + " " + env + " " KV_PROGRAM " " + args +
                 " --param 'Наименование налогового органа-получателя=ИФНС № 1' 2>" +
                 Quoted(errFile.string()) + " >/dev/null",
             &o.status);
  o.err = ReadFile(errFile);
  fs::remove(errFile);
  return o;
}

std::string Bytes(const fs::path& path) {
  return ReadFile(path);
}

// What a request left in the temporary area: anything but the (empty) private folder.
std::vector<std::string> LeftInTemp(const fs::path& temp) {
  std::vector<std::string> left = Entries(temp);
  std::erase(left, "kavrinprt-" + std::to_string(getuid()));
  return left;
}

// The demonstration template with `edit` applied to its bytes, alone in `folder`.
fs::path EditedTemplate(const fs::path& folder, const std::function<void(std::string&)>& edit) {
  std::string bytes = Bytes(fs::path(KV_TEMPLATES_DIR) / kTemplateName);
  edit(bytes);
  WriteFile(folder / kTemplateName, bytes);
  return folder;
}

// Where the first page's image data lies in the demonstration template: offset and length.
std::pair<size_t, size_t> FirstStrip() {
  std::unique_ptr<TIFF, void (*)(TIFF*)> t(
      TIFFOpen((fs::path(KV_TEMPLATES_DIR) / kTemplateName).c_str(), "r"), TIFFClose);
  uint64_t* offsets = nullptr;
  uint64_t* counts = nullptr;
  if (!t || !TIFFGetField(t.get(), TIFFTAG_STRIPOFFSETS, &offsets) ||
      !TIFFGetField(t.get(), TIFFTAG_STRIPBYTECOUNTS, &counts))
    return {0, 0};
  return {size_t(offsets[0]), size_t(counts[0])};
}

// The demonstration template packed anew with `transform` in place of its own.
fs::path RepackedTemplate(const fs::path& folder, const fs::path& work,
                          const std::string& transform) {
  const fs::path parts = work / "parts";
  int status = 0;
  RunCommand(KV_TEMPLATE_TOOL " unpack " + Quoted(KV_TEMPLATES_DIR "/" + kTemplateName) + " -d " +
                 Quoted(parts.string()) + " >/dev/null",
             &status);
  EXPECT_EQ(status, 0);
  WriteFile(parts / "own.xsl", transform);
  fs::create_directories(folder);
  RunCommand(KV_TEMPLATE_TOOL " pack -o " + Quoted((folder / kTemplateName).string()) +
                 " --dpi 200 --page 11510011=" + Quoted((parts / "page-1-11510011.tif").string()) +
                 " --page 11510021=" + Quoted((parts / "page-2-11510021.tif").string()) +
                 " --markup " + Quoted((parts / "markup.xml").string()) + " --transform " +
                 Quoted((parts / "own.xsl").string()) + " --check " +
                 Quoted((parts / "check.xsl").string()) + " --layout " +
                 Quoted((parts / "layout.xml").string()) + " >/dev/null",
             &status);
  EXPECT_EQ(status, 0);
  return folder;
}

// The demonstration transformation with `element` as the first thing its first template does.
std::string TransformWith(const std::string& element) {
  std::string xsl = Bytes(KV_SAMPLES_DIR "/demo/transform.xsl");
  const size_t at = xsl.find('>', xsl.find("<xsl:template")) + 1;
  return xsl.insert(at, element);
}

// A small file system of its own (tmpfs), when this process may mount one.
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& at, const std::string& options) : at_(at) {
    fs::create_directories(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

TEST(Faults, WholeRequestsFailWithTheirNumberAndLeaveNothing) {
  TempDir dir("kvfaults");
  const fs::path temp = dir / "tmp", out = dir / "out";
  fs::create_directories(temp);
  fs::create_directories(out);
  WriteFile(dir / "not-a-library.so", "this is text, not a shared object\n");
  const std::string templates = "--templates " + Quoted(KV_TEMPLATES_DIR);
  const std::string build = "build " + Quoted(kDemo) + " -o " + Quoted((out / "doc.xml").string());
  const std::string render =
      "render " + Quoted(kDemo) + " -o " + Quoted((out / "doc.tif").string());

  const fs::path truncated =
      EditedTemplate(dir / "truncated", [](std::string& b) { b.resize(b.size() / 2); });
  const fs::path cutAtEnd =
      EditedTemplate(dir / "cut-at-end", [](std::string& b) { b.resize(b.size() - 200); });
  const fs::path notTiff =
      EditedTemplate(dir / "not-tiff", [](std::string& b) { b.replace(0, 4, "GIF8"); });
  // Noise in the middle of the first page's G4 data: libtiff decodes on past it.
  const fs::path noisy = EditedTemplate(dir / "noisy-page", [](std::string& b) {
    const auto [offset, length] = FirstStrip();
    ASSERT_GT(length, 300u);
    for (size_t i = offset + length / 4; i < offset + length / 4 + 200; i += 3) b[i] ^= 0xA5;
  });
  // The page markup (tag 50100) no longer XML: its first "<" replaced, same length.
  const fs::path markup = EditedTemplate(dir / "markup-not-xml", [](std::string& b) {
    const std::string text = Bytes(KV_SAMPLES_DIR "/demo/markup.xml").substr(0, 60);
    const size_t at = b.find(text);
    ASSERT_NE(at, std::string::npos);
    b[at] = '{';
  });
  const fs::path writer =
      RepackedTemplate(dir / "writes", dir / "w",
                       TransformWith("<xsl:document href=\"" + (out / "written.txt").string() +
                                     "\" method=\"text\">x</xsl:document>"));
  const fs::path reader = RepackedTemplate(
      dir / "reads", dir / "r",
      TransformWith("<xsl:value-of select=\"document('http://127.0.0.1:9/form.xml')\"/>"));

  struct Case {
    const char* what;
    std::string args, env;
    std::string head;    // the error line's start: number and text
    std::string phrase;  // a further part of the text
  };
  const Case cases[] = {
      {"engine library missing", build + " " + templates,
       "KAVRINPRT_ENGINE=" + Quoted((dir / "none.so").string()), "error 0x80050035: " + kRepair,
       ""},
      {"engine library not a shared object", build + " " + templates,
       "KAVRINPRT_ENGINE=" + Quoted((dir / "not-a-library.so").string()),
       "error 0x80050030: " + kRepair, ""},
      {"engine library lacking the functions", build + " " + templates,
       "KAVRINPRT_ENGINE=/lib/x86_64-linux-gnu/libz.so.1", "error 0x800501C5: " + kRepair, ""},
      {"template cut in half", render + " --templates " + Quoted(truncated.string()), "",
       "error 0x80040001: ", "повреждён"},
      {"template cut at its end", render + " --templates " + Quoted(cutAtEnd.string()), "",
       "error 0x80040001: ", "повреждён"},
      {"template page image damaged", render + " --templates " + Quoted(noisy.string()), "",
       "error 0x80040001: ", "Не удалось прочитать изображение страницы 1 файла шаблона"},
      {"template not a TIFF", build + " --templates " + Quoted(notTiff.string()), "",
       "error 0x80040001: ", "не является файлом TIFF"},
      {"template markup not XML", build + " --templates " + Quoted(markup.string()), "",
       "error 0x80040001: ", "Start tag expected"},
      {"stylesheet writing a file", build + " --templates " + Quoted(writer.string()), "",
       "error 0x80040078: ",
       "Запись файла запрещена преобразованием: " + (out / "written.txt").string()},
      {"stylesheet reading the network", build + " --templates " + Quoted(reader.string()), "",
       "error 0x80040078: ",
       "Чтение из сети запрещено преобразованием: http://127.0.0.1:9/form.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = RunProgram(c.args, temp, c.env);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.substr(0, c.head.size()), c.head) << o.err;
    EXPECT_NE(o.err.find(c.phrase), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << "one error line";
    EXPECT_EQ(Entries(out), std::vector<std::string>{}) << "nothing written";
    EXPECT_EQ(LeftInTemp(temp), std::vector<std::string>{})
        << "nothing left in the temporary folder";
  }
}

TEST(Faults, FullOrReadOnlyTargetLeavesNoPartialFile) {
  TempDir dir("kvfull");
  const fs::path temp = dir / "tmp";
  fs::create_directories(temp);
  const std::string templates = " --templates " + Quoted(KV_TEMPLATES_DIR);
  struct Case {
    const char* what;
    const char* options;
    std::string target;  // under the small file system
    std::string phrase;
  };
  const Case cases[] = {
      {"full disk, one TIFF", "size=16k", "doc.tif", "На устройстве не осталось свободного места"},
      {"full disk, PDF", "size=16k", "doc.pdf", "На устройстве не осталось свободного места"},
      {"full disk, a file per sheet", "size=16k", "sheets/",
       "На устройстве не осталось свободного места"},
      {"read-only", "ro,size=64k", "doc.tif", "Файловая система доступна только для чтения"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path small = dir / "small";
    SmallFileSystem fsys(small, c.options);
    if (!fsys.Mounted()) GTEST_SKIP() << "no permission to mount a small file system";
    if (c.target.ends_with('/')) fs::create_directory(small / c.target);
    const Outcome o = RunProgram(
        "render " + Quoted(kDemo) + " -o " + Quoted((small / c.target).string()) + templates, temp);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.substr(0, 18), "error 0x80040001: ") << o.err;
    EXPECT_NE(o.err.find(c.target.ends_with(".pdf") ? "Печать в pdf-файл" : "Печать в tiff-файл"),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find(c.phrase), std::string::npos) << o.err;
    const std::vector<std::string> left = Entries(small);
    EXPECT_TRUE(left.empty() || left == std::vector<std::string>{"sheets"}) << left.front();
  }
  // A size limit on files does the same where no file system can be mounted: the signal is
  // ignored so that the write fails with its error instead of ending the process.
  const fs::path out = dir / "out";
  fs::create_directories(out);
  const Outcome o = RunProgram(
      "render " + Quoted(kDemo) + " -o " + Quoted((out / "doc.tif").string()) + templates, temp,
      "bash -c 'trap \"\" XFSZ; ulimit -f 16; exec \"$0\" \"$@\"'");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("Файл слишком велик"), std::string::npos) << o.err;
  EXPECT_TRUE(Entries(out).empty());
}

TEST(Faults, PrintServerStoppedAfterThePrinterListWasRead) {
  TempDir dir("kvstopped");
  const fs::path temp = dir / "tmp";
  fs::create_directories(temp);
  auto cups = std::make_unique<CupsServer>();
  if (!cups->Running()) GTEST_SKIP() << cups->Failure();
  cups->AddPdfQueue("Forms");
  const std::string socket = cups->Socket(), server = "CUPS_SERVER=" + Quoted(socket);
  int status = 0;
  const std::string list = RunCommand("env " + server + " " KV_PROGRAM " printers", &status);
  ASSERT_EQ(status, 0);
  ASSERT_NE(list.find("Forms"), std::string::npos) << list;
  cups.reset();

  const Outcome o = RunProgram(
      "print " + Quoted(kDemo) + " --printer Forms --templates " + Quoted(KV_TEMPLATES_DIR), temp,
      server);
  EXPECT_EQ(o.status, 1);
  // The printer name is checked against the server's list first: the unreachable network
  // printer, with the server and the cause named.
  EXPECT_EQ(o.err, "error 0x80040063: Сервер печати «" + socket +
                       "» недоступен (Нет такого файла или каталога).   «Тарвелин " KV_VERSION
                       "».\n");
  EXPECT_EQ(LeftInTemp(temp), std::vector<std::string>{});
}

// The server goes away in the middle of a print request: after the component has read the
// printer list and the engine has begun (its first progress call), before the job is sent.
TEST(Faults, PrintServerStoppedDuringTheRequest) {
  auto cups = std::make_unique<CupsServer>();
  if (!cups->Running()) GTEST_SKIP() << cups->Failure();
  cups->AddPdfQueue("Forms");
  const std::string socket = cups->Socket();
  auto printer = DemoPrinter();
  Built built = BuildPrintDocument(*printer, DemoDeclaration("7701234567", "Ромашка"));

  struct Stopper {
    std::unique_ptr<CupsServer>* cups;
    std::string socket;
    int calls = 0;
    std::optional<ScopedEnv> stopped;  // CUPS_SERVER still pointed at the stopped server
  } stopper{&cups, socket, 0, std::nullopt};
  engine::SetProgressHandler(
      [](void* context, int32_t, int32_t) -> int32_t {
        auto* s = static_cast<Stopper*>(context);
        if (s->calls++ == 0) {
          s->cups->reset();
          s->stopped.emplace("CUPS_SERVER", s->socket);
        }
        return 0;
      },
      &stopper);
  KavrinError e = FailureOf(
      [&] { PrintToPrinter(built.document.get(), 1, u"", built.templatePath, u"Forms", true, 0); });
  engine::SetProgressHandler(nullptr, nullptr);
  stopper.stopped.reset();
  EXPECT_GT(stopper.calls, 0);
  EXPECT_EQ(static_cast<uint32_t>(e.Number()), 0x80040063u) << ToUtf8(e.Description());
  EXPECT_EQ(ToUtf8(e.Description()), "Сетевой принтер недоступен.");
}

// The data file disappears and comes back while it is loaded again and again: every load
// gives the whole declaration or fails naming the file, whatever moment the removal hits
// (before the check, between the check and the XML attempt, or before the text is read).
TEST(Faults, DataFileRemovedBetweenTheCheckAndTheRead) {
  TempDir dir("kvgone");
  const fs::path data = dir / "demo.txt", aside = dir / "aside.txt";
  fs::copy_file(kDemo, data);
  const std::u16string path = FromUtf8(data.string());
  const std::u16string whole = Convert23FileToXml(path)->Xml();

  // Every eighth time the file stays in place for a moment, so that whole loads happen
  // however the two threads are scheduled (under load and the sanitizers, a flipper that
  // never rests can make every load fail). The loads go on until both outcomes were seen.
  std::atomic<bool> stop{false};
  std::thread flipper([&] {
    for (unsigned flip = 0; !stop; ++flip) {
      std::error_code ec;
      fs::rename(data, aside, ec);
      std::this_thread::yield();
      fs::rename(aside, data, ec);
      if (flip % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  int loaded = 0, failed = 0;
  for (int i = 0; i < 2000 || ((loaded == 0 || failed == 0) && i < 100000); ++i) {
    // Either outcome is right, each of its own kind.
    try {
      const std::unique_ptr<XmlDocument> doc = Convert23FileToXml(path);
      ++loaded;
      EXPECT_EQ(doc->Xml(), whole);
    } catch (const KavrinError& e) {
      ++failed;
      EXPECT_NE(ToUtf8(e.Description()).find(data.string()), std::string::npos)
          << ToUtf8(e.Description());
    }
  }
  stop = true;
  flipper.join();
  EXPECT_GT(loaded, 0);
  EXPECT_GT(failed, 0);
}

}  // namespace
}  // namespace kavrinprt::test
