// libkavrinprt-ui.so as the component uses it: loaded with dlopen, a clear failure where no
// display can be reached (in a child process with its own environment), and a whole preview
// of the demonstration declaration rendered by the engine.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "api/KAVRINPrint.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "output/PreviewWindow.h"

using namespace kavrinprt;

namespace {

const std::string kUiLibrary = std::string(KV_BINARY_DIR) + "/lib/" KAVRINPRT_UI_LIBRARY;

std::string SelfPath() {
  std::array<char, 4096> buffer{};
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  return n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : std::string();
}

// Runs this program's child test in an environment changed by `envChange` (arguments of
// env(1)); returns its output and exit status.
std::string RunChild(const std::string& envChange, int* status) {
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + envChange +
                              " KV_PREVIEW_CHILD=1 KV_NO_QAPPLICATION=1 '" + SelfPath() +
                              "' --gtest_filter=PreviewLibraryChild.* 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  std::array<char, 512> chunk{};
  while (size_t n = fread(chunk.data(), 1, chunk.size(), pipe)) output.append(chunk.data(), n);
  const int raw = pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
  return output;
}

}  // namespace

// Runs only as the child of the test below: creates the window through the library entry
// and prints the failure it gets.
TEST(PreviewLibraryChild, CreateWindow) {
  if (!std::getenv("KV_PREVIEW_CHILD")) GTEST_SKIP() << "runs in a child process only";
  void* library = dlopen(kUiLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto create = reinterpret_cast<IPreviewWindow* (*)()>(dlsym(library, KAVRINPRT_UI_ENTRY));
  ASSERT_NE(create, nullptr);
  try {
    delete create();
    std::printf("CREATED\n");
  } catch (const KavrinError& e) {
    std::printf("FAILURE %X %s\n", static_cast<unsigned>(e.Number()),
                ToUtf8(e.Description()).c_str());
  }
}

TEST(PreviewLibrary, NoReachableDisplayIsAClearErrorNotAnAbort) {
  struct Case {
    std::string env;
    std::string expected;
  };
  const Case cases[] = {
      {"", "FAILURE 80040001 Окно предпросмотра не может быть открыто: нет доступного дисплея"},
      {"DISPLAY=:97",
       "FAILURE 80040001 Окно предпросмотра не может быть открыто: не удалось "
       "подключиться к дисплею (:97)."},
      {"QT_QPA_PLATFORM=xcb",
       "FAILURE 80040001 Окно предпросмотра не может быть открыто: не "
       "удалось подключиться к дисплею (xcb)."},
      {"QT_QPA_PLATFORM=offscreen", "CREATED"},
  };
  for (const Case& c : cases) {
    int status = -1;
    const std::string output = RunChild(c.env, &status);
    EXPECT_EQ(status, 0) << c.env << "\n" << output;
    EXPECT_NE(output.find(c.expected), std::string::npos) << c.env << "\n" << output;
  }
}

namespace {

// The preview window of this process, once it is shown.
QWidget* ShownPreview() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->findChild<QWidget*>(QStringLiteral("TiffViewer"))) return w;
  return nullptr;
}

// Share of pixels darker than mid-grey.
double InkShare(const QImage& image) {
  const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
  qint64 dark = 0;
  for (int y = 0; y < gray.height(); ++y) {
    const uchar* line = gray.constScanLine(y);
    for (int x = 0; x < gray.width(); ++x) dark += line[x] < 128;
  }
  return gray.isNull() ? 0 : double(dark) / (double(gray.width()) * gray.height());
}

}  // namespace

TEST(PreviewLibrary, DemonstrationDeclarationIsShownSheetBySheet) {
  QTemporaryDir config;
  setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
  const std::string demo = std::string(KV_SOURCE_DIR) + "/samples/demo.txt";
  const std::string templates = std::string(KV_BINARY_DIR) + "/share/kavrinprt/templates";
  ASSERT_TRUE(std::filesystem::exists(templates + "/1151001_5.01000_00.tif"));

  struct Seen {
    bool shown = false;
    QString title, pages, file;
    bool viewerVisible = false, messageVisible = true, printVisible = false;
    double viewerInk = 0;
    int tempFilesWhileShown = -1;
  } seen;
  const QString tempFolder =
      QStringLiteral("/tmp/kavrinprt-%1").arg(getuid());  // the private folder of page images
  auto tempFiles = [&] {
    return QDir(tempFolder).entryList(QDir::Files | QDir::NoDotAndDotDot).size();
  };
  const int filesBefore = QDir(tempFolder).exists() ? tempFiles() : 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* window = ShownPreview();
    if (!window) return;
    timer.stop();
    QApplication::processEvents();
    seen.shown = true;
    seen.title = window->windowTitle();
    seen.pages = window->findChild<QLabel*>(QStringLiteral("lblPages"))->text();
    QWidget* viewer = window->findChild<QWidget*>(QStringLiteral("TiffViewer"));
    seen.viewerVisible = viewer->isVisible();
    seen.messageVisible = window->findChild<QWidget*>(QStringLiteral("lblPreview"))->isVisible();
    seen.printVisible = window->findChild<QWidget*>(QStringLiteral("btnPrint"))->isVisible();
    const QImage shot = window->grab().toImage();
    shot.save(QStringLiteral(KV_TEST_BINARY_DIR "/preview-demo.png"));
    seen.viewerInk = InkShare(shot.copy(viewer->geometry()));
    seen.tempFilesWhileShown = tempFiles() - filesBefore;
    QTest::keyClick(window, Qt::Key_Escape);
  });
  timer.start(50);

  KAVRINPrint3 object;
  object.PrintTiffFolder(FromUtf8(templates));
  object.PreviewFile(FromUtf8(demo), 0, 0);

  ASSERT_TRUE(seen.shown);
  EXPECT_TRUE(seen.title.startsWith(QStringLiteral("Просмотр. Тарвелин ")))
      << seen.title.toStdString();
  EXPECT_EQ(seen.pages, QStringLiteral("2"));
  EXPECT_TRUE(seen.viewerVisible);
  EXPECT_FALSE(seen.messageVisible);
  EXPECT_FALSE(seen.printVisible);  // bolAllowPrint 0
  // The sheet shows its form lines, values and barcode: ink in the page area.
  EXPECT_GT(seen.viewerInk, 0.01);
  EXPECT_EQ(seen.tempFilesWhileShown, 0);  // the page image went once it was loaded
  // The state was kept in the test's own settings folder.
  EXPECT_TRUE(std::filesystem::exists(config.path().toStdString() + "/kavrinprt"));
  unsetenv("XDG_CONFIG_HOME");
}
