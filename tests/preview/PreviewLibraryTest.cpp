// libkavrinprt-ui.so as the component uses it: loaded with dlopen, a clear failure where no
// display can be reached (in a child process with its own environment), and a whole preview
// of the demonstration declaration rendered by the engine.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "api/KAVRINPrint.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "output/PreviewWindow.h"
#include "support/CupsServer.h"
#include "support/ScopedEnv.h"

using namespace kavrinprt;

namespace {

const std::string kUiLibrary = std::string(KV_BINARY_DIR) + "/lib/kavrinprt/" KAVRINPRT_UI_LIBRARY;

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
  // A host that runs Qt without widgets.
  int argc = 1;
  char name[] = "host";
  char* argv[] = {name, nullptr};
  std::unique_ptr<QCoreApplication> coreHost;
  if (std::getenv("KV_CHILD_CORE_APP")) coreHost = std::make_unique<QCoreApplication>(argc, argv);
  try {
    // A host without Qt previews more than once: the component's one application object
    // runs on a thread of its own and shows every window there.
    QCoreApplication* first = nullptr;
    for (int i = 0; i < 2; ++i) {
      IPreviewWindow* window = create();
      window->AllowPrint(false);
      QCoreApplication* app = QCoreApplication::instance();
      if (first != nullptr && app != first) std::printf("APPLICATION CHANGED\n");
      if (app != nullptr && app->thread() == QThread::currentThread())
        std::printf("APPLICATION ON THE CALLER'S THREAD\n");
      first = app;
      // Closed from the application's own thread once it is shown.
      QMetaObject::invokeMethod(app, [] {
        auto* poll = new QTimer(QCoreApplication::instance());
        QObject::connect(poll, &QTimer::timeout, [poll] {
          if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
            poll->deleteLater();
          }
        });
        poll->start(50);
      });
      window->ShowModal();
      delete window;
    }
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
      // One text, whatever was tried; the component puts its step before it.
      {"", "FAILURE 57E Нет доступа к графическому дисплею (не заданы DISPLAY, WAYLAND_DISPLAY "
           "и QT_QPA_PLATFORM)."},
      {"DISPLAY=:97", "FAILURE 57E Нет доступа к графическому дисплею (DISPLAY=:97)."},
      {"QT_QPA_PLATFORM=xcb",
       "FAILURE 57E Нет доступа к графическому дисплею (QT_QPA_PLATFORM=xcb)."},
      {"QT_QPA_PLATFORM=offscreen", "CREATED"},  // shown and closed twice
      {"QT_QPA_PLATFORM=offscreen KV_CHILD_CORE_APP=1",
       "FAILURE 80040001 Окно предпросмотра не может быть открыто: программа использует Qt без "
       "поддержки окон."},
  };
  for (const Case& c : cases) {
    int status = -1;
    const std::string output = RunChild(c.env, &status);
    EXPECT_EQ(status, 0) << c.env << "\n" << output;
    EXPECT_NE(output.find(c.expected), std::string::npos) << c.env << "\n" << output;
    EXPECT_EQ(output.find("APPLICATION CHANGED"), std::string::npos) << output;
    EXPECT_EQ(output.find("APPLICATION ON THE CALLER'S THREAD"), std::string::npos) << output;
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

const std::string kDemo = std::string(KV_SOURCE_DIR) + "/samples/demo.txt";
const std::string kTemplates = std::string(KV_BINARY_DIR) + "/share/kavrinprt/templates";

// The demonstration declaration previewed through the public object, as a host does.
void PreviewDemo(bool allowPrint) {
  KAVRINPrint3 object;
  object.PrintTiffFolder(FromUtf8(kTemplates));
  object.SetPrintTiffParam(u"Наименование налогового органа-получателя",
                           Variant(std::u16string(u"ИФНС России № 1 по г. Москве")));
  object.PreviewFile(FromUtf8(kDemo), 0, allowPrint ? 1 : 0);
}

// The preview's state goes to a settings folder of the test, not the user's.
struct TestSettingsFolder {
  test::TempDir folder{"kvsettings"};
  test::ScopedEnv setting{"XDG_CONFIG_HOME", folder.Path().string()};
};

TEST(PreviewLibrary, DemonstrationDeclarationIsShownSheetBySheet) {
  TestSettingsFolder config;
  ASSERT_TRUE(std::filesystem::exists(kTemplates + "/1151001_5.01000_00.tif"));

  struct Seen {
    bool shown = false;
    QString title, pages, file;
    bool viewerVisible = false, messageVisible = true, printVisible = false;
    double viewerInk = 0;
    int tempFilesWhileShown = -1;
  } seen;
  // The private temporary folder of page images, under a folder of this test.
  test::TempDir tmp("kvpreviewtmp");
  const test::ScopedEnv tmpSetting("TMPDIR", tmp.Path().string()),
      noRuntimeFolder("XDG_RUNTIME_DIR", nullptr);
  const QString tempFolder =
      QString::fromStdString((tmp / ("kavrinprt-" + std::to_string(getuid()))).string());
  auto tempFiles = [&] {
    return QDir(tempFolder).entryList(QDir::Files | QDir::NoDotAndDotDot).size();
  };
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
    seen.tempFilesWhileShown = static_cast<int>(tempFiles());
    QTest::keyClick(window, Qt::Key_Escape);
  });
  timer.start(50);

  PreviewDemo(false);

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
  EXPECT_TRUE(QDir(tempFolder).exists());  // and it was made in the private folder
  // The state was kept in the test's own settings folder.
  EXPECT_TRUE(std::filesystem::exists((config.folder / "kavrinprt").string()));
}

TEST(PreviewLibrary, PrintToFromThePreviewReachesThePrintServer) {
  test::CupsServer cups;
  if (!cups.Running()) GTEST_SKIP() << cups.Failure();
  cups.AddPdfQueue("Forms");
  cups.AddPdfQueue("Archive");
  cups.SetDefault("Forms");
  TestSettingsFolder config;

  // Driven as a user: print to, the settings dialog (printer, sheet 2, two copies), OK,
  // then the window is closed once the print is done.
  int stage = 0;
  QString dialogTitle;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isEnabled()) return;
    const bool isPreview = modal->findChild<QWidget*>(QStringLiteral("TiffViewer")) != nullptr;
    if (stage == 0 && isPreview) {
      stage = 1;
      auto* button = modal->findChild<QPushButton*>(QStringLiteral("btnPrintTo"));
      QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
    } else if (stage == 1 && !isPreview) {
      stage = 2;
      dialogTitle = modal->windowTitle();
      auto* printers = modal->findChild<QWidget*>(QStringLiteral("cbPrinter"));
      auto* combo = printers->findChild<QComboBox*>();
      combo->setFocus();
      // Picked with the arrow keys from the neighbouring entry, as a user does.
      const int archive = combo->findText(QStringLiteral("Archive"));
      const int other = archive == 0 ? 1 : archive - 1;
      combo->setCurrentIndex(other);
      QTest::keyClick(combo, archive > other ? Qt::Key_Down : Qt::Key_Up);
      modal->findChild<QLineEdit*>(QStringLiteral("txtList"))->setText(QStringLiteral("2"));
      modal->findChild<QLineEdit*>(QStringLiteral("txtCopies"))->setText(QStringLiteral("2"));
      auto* ok = modal->findChild<QPushButton*>(QStringLiteral("btnOK"));
      QMetaObject::invokeMethod(ok, &QPushButton::click, Qt::QueuedConnection);
    } else if (stage == 2 && isPreview) {
      stage = 3;
      timer.stop();
      QTest::keyClick(modal, Qt::Key_Escape);
    }
  });
  timer.start(50);
  PreviewDemo(true);

  ASSERT_EQ(stage, 3);
  EXPECT_EQ(dialogTitle, QStringLiteral("Печать..."));
  const auto jobs = cups.WaitForJobs("Archive", 1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].copies, 2);
  // The queue repeats the copies in its output: sheet 2 twice, not both sheets.
  EXPECT_EQ(test::PdfPageCount(jobs[0].document), 2);
  EXPECT_TRUE(std::filesystem::is_empty(cups.OutputFolder("Forms")) ||
              !std::filesystem::exists(cups.OutputFolder("Forms")));
}

namespace {

// Cancels every progress dialog as soon as it shows.
struct CancelProgress : QObject {
  int cancelled = 0;
  CancelProgress() { QApplication::instance()->installEventFilter(this); }
  ~CancelProgress() override { QApplication::instance()->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show)
      if (auto* progress = qobject_cast<QProgressDialog*>(watched)) {
        ++cancelled;
        progress->cancel();
      }
    return false;
  }
};

}  // namespace

TEST(PreviewLibrary, SavingShowsProgressAndItsCancelCancels) {
  TestSettingsFolder config;
  test::TempDir out("kvsaved");
  struct Pass {
    QString name;
    bool cancel;
    QString message;
  } passes[] = {{QStringLiteral("cancelled"), true, {}}, {QStringLiteral("saved"), false, {}}};
  QString saveButtonText;
  for (Pass& pass : passes) {
    std::unique_ptr<CancelProgress> canceller;
    if (pass.cancel) canceller = std::make_unique<CancelProgress>();
    int stage = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || !modal->isEnabled()) return;
      const bool isPreview = modal->findChild<QWidget*>(QStringLiteral("TiffViewer")) != nullptr;
      if (stage == 0 && isPreview) {
        stage = 1;
        auto* button = modal->findChild<QPushButton*>(QStringLiteral("btnSaveTiff"));
        QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
      } else if (auto* files = qobject_cast<QFileDialog*>(modal); files && stage == 1) {
        stage = 2;
        // Qt's own dialogs speak Russian: the UI library loaded Qt's translations.
        if (auto* buttons = files->findChild<QDialogButtonBox*>())
          if (QPushButton* save = buttons->button(QDialogButtonBox::Save))
            saveButtonText = save->text();
        files->setDirectory(QString::fromStdString(out.Path().string()));
        files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(pass.name);
        QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
      } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        pass.message = box->windowTitle() + QStringLiteral(": ") + box->text();
        box->accept();
      } else if (stage == 2 && isPreview) {
        // The window may process events before the save has begun (or while it runs):
        // close it only once the save has ended, with its message or its file.
        const bool ended = pass.cancel ? !pass.message.isEmpty()
                                       : QFileInfo::exists(QString::fromStdString(
                                             out.File(pass.name.toStdString() + ".tif")));
        if (!ended) return;
        stage = 3;
        timer.stop();
        QTest::keyClick(modal, Qt::Key_Escape);
      }
    });
    timer.start(30);
    PreviewDemo(true);
    EXPECT_EQ(stage, 3) << pass.name.toStdString();
    if (pass.cancel) {
      EXPECT_GE(canceller->cancelled, 1);
    }
  }
  EXPECT_EQ(passes[0].message, QStringLiteral("Ошибка сохранения: Запись отменена пользователем."));
  EXPECT_EQ(saveButtonText.remove(QChar('&')), QStringLiteral("Сохранить"));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(out.File("cancelled.tif"))));
  EXPECT_TRUE(passes[1].message.isEmpty()) << passes[1].message.toStdString();
  QImageReader saved(QString::fromStdString(out.File("saved.tif")));
  EXPECT_EQ(saved.imageCount(), 2);  // both sheets in one multi-page file
  // Nothing else was left in the folder: no temporary or half-written files.
  EXPECT_EQ(QDir(QString::fromStdString(out.Path().string())).entryList(QDir::Files).size(), 1);
}
