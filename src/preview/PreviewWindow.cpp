// The UI library's entry: the preview window behind the component's IPreviewWindow. A host
// without Qt gets a QApplication of the component's own on a thread of its own, kept for the
// life of the process; a host with Qt gets the window on its GUI thread. A display must be
// reachable before Qt is asked to start (Qt aborts the process when its platform plugin
// cannot start).
#include "output/PreviewWindow.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QThread>
#include <QTranslator>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "environment/CheckPackage.h"
#include "errors/OwnErrors.h"
#include "errors/TheError.h"
#include "preview/frmPreview.h"

namespace kavrinprt {

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// Whether the X server named by DISPLAY accepts a connection (libxcb, loaded only here).
bool XDisplayReachable() {
  if (Env("DISPLAY").empty()) return false;
  void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!xcb) return false;
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
  auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
  bool reachable = false;
  if (connect && hasError && disconnect) {
    void* connection = connect(nullptr, nullptr);
    reachable = connection && hasError(connection) == 0;
    if (connection) disconnect(connection);
  }
  dlclose(xcb);
  return reachable;
}

bool WaylandReachable() {
  std::string socket = Env("WAYLAND_DISPLAY");
  if (socket.empty()) return false;
  if (socket.front() != '/') {
    const std::string runtime = Env("XDG_RUNTIME_DIR");
    if (runtime.empty()) return false;
    socket = runtime + "/" + socket;
  }
  struct stat info {};
  return stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Whether Qt has the platform plugin; unknown when the plugin folder cannot be found.
bool PluginPresent(const QString& name) {
  QStringList folders;
  const std::string own = Env("QT_QPA_PLATFORM_PLUGIN_PATH");
  if (!own.empty()) folders << QString::fromLocal8Bit(own.c_str());
  folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
  bool anyFolder = false;
  for (const QString& folder : folders) {
    QDir dir(folder);
    if (!dir.exists()) continue;
    anyFolder = true;
    const QString pattern = name == QLatin1String("wayland")
                                ? QStringLiteral("libqwayland-*.so")
                                : QStringLiteral("libq%1.so").arg(name);
    if (!dir.entryList({pattern}, QDir::Files).isEmpty()) return true;
  }
  return !anyFolder;
}

// The platform Qt is to start with, or a clear failure when none can work.
QString ChoosePlatform() {
  QStringList candidates;
  const std::string chosen = Env("QT_QPA_PLATFORM");
  if (!chosen.empty()) {
    candidates = QString::fromLocal8Bit(chosen.c_str()).split(QChar(';'), Qt::SkipEmptyParts);
  } else if (Env("XDG_SESSION_TYPE") == "wayland") {
    candidates << QStringLiteral("wayland") << QStringLiteral("xcb");
  } else {
    candidates << QStringLiteral("xcb") << QStringLiteral("wayland");
  }
  for (const QString& candidate : candidates) {
    const QString name = candidate.section(QChar(':'), 0, 0).trimmed();
    if (name.isEmpty() || !PluginPresent(name)) continue;
    if (name == QLatin1String("xcb") && !XDisplayReachable()) continue;
    if (name.startsWith(QLatin1String("wayland")) && !WaylandReachable()) continue;
    return candidate;
  }
  std::string tried;
  if (!chosen.empty()) {
    tried = "QT_QPA_PLATFORM=" + chosen;
  } else if (!Env("DISPLAY").empty()) {
    tried = "DISPLAY=" + Env("DISPLAY");
  } else if (!Env("WAYLAND_DISPLAY").empty()) {
    tried = "WAYLAND_DISPLAY=" + Env("WAYLAND_DISPLAY");
  } else {
    Raise(kNoDisplayError, NoDisplayText(u"не заданы DISPLAY, WAYLAND_DISPLAY и QT_QPA_PLATFORM"));
  }
  Raise(kNoDisplayError, NoDisplayText(QString::fromLocal8Bit(tried.c_str()).toStdU16String()));
}

// Installs the Russian texts of Qt's own dialogs for the life of the object.
class QtTexts {
 public:
  QtTexts() : translator_(std::make_unique<QTranslator>()) {
    if (translator_->load(QStringLiteral("qtbase_ru"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
      QCoreApplication::installTranslator(translator_.get());
  }
  ~QtTexts() { QCoreApplication::removeTranslator(translator_.get()); }

 private:
  std::unique_ptr<QTranslator> translator_;
};

// The Qt application of a host without one: made on a thread of the component's own, which
// runs its event loop for the life of the process, so that every preview, asked for from any
// thread, is shown by the one thread Qt was started on. Previews are shown one at a time.
class UiThread {
 public:
  // The running thread, started by the first call; raises when Qt cannot be started (no
  // display), after which a later call tries again.
  static UiThread& Get() {
    static UiThread ui;
    std::lock_guard lock(ui.startMutex_);
    if (!ui.app_) ui.Start();
    return ui;
  }

  QApplication* App() const { return app_; }

  // Runs `work` on the thread and waits for it; its failure is raised in the caller.
  template <class Work>
  void Run(Work&& work) {
    if (QThread::currentThread() == app_->thread()) {
      work();
      return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        app_,
        [&] {
          try {
            work();
          } catch (...) {
            failure = std::current_exception();
          }
        },
        Qt::BlockingQueuedConnection);
    if (failure) std::rethrow_exception(failure);
  }

  // Held by a preview from its creation to its end.
  std::mutex& Turn() { return turn_; }

 private:
  void Start() {
    std::promise<QApplication*> started;
    std::future<QApplication*> result = started.get_future();
    std::thread thread([this, &started] {
      std::unique_ptr<QApplication> app;
      std::unique_ptr<QtTexts> texts;
      try {
        platform_ = ChoosePlatform().toLocal8Bit();
        args_ = {programName_.data(), platformOption_.data(), platform_.data(), nullptr};
        argc_ = 3;
        app = std::make_unique<QApplication>(argc_, args_.data());
        app->setQuitOnLastWindowClosed(false);
        texts = std::make_unique<QtTexts>();
      } catch (...) {
        started.set_exception(std::current_exception());
        return;
      }
      started.set_value(app.get());
      app->exec();  // until the process ends (StopAtExit)
      texts.reset();
      // Qt's process-wide objects still refer to the application; it goes with the process.
      app.release();
    });
    try {
      app_ = result.get();
    } catch (...) {
      thread.join();
      throw;
    }
    thread_ = std::move(thread);
    StopAtExit();
  }

 public:
  // At the end of the process the loop ends and the application is deleted on its own
  // thread, before Qt's process-wide objects go: registered anew after every preview, since
  // Qt makes some of them only while a window is shown (exit handlers run newest first).
  // A preview still open (the process ends from another thread) keeps the thread, which the
  // end of the process stops.
  static void StopAtExit() {
    std::atexit([] {
      static std::atomic<bool> stopped{false};
      if (stopped.exchange(true)) return;
      UiThread& ui = Get();
      // The process may end from the thread itself (Qt ends it when the display goes away).
      if (ui.thread_.get_id() == std::this_thread::get_id() || !ui.turn_.try_lock()) {
        ui.thread_.detach();
        return;
      }
      QMetaObject::invokeMethod(ui.app_, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
      ui.thread_.join();
      ui.turn_.unlock();
    });
  }

 private:

  std::mutex startMutex_;
  std::mutex turn_;
  QApplication* app_ = nullptr;
  std::thread thread_;
  std::string programName_ = "kavrinprt";
  std::string platformOption_ = "-platform";
  QByteArray platform_;
  std::vector<char*> args_;
  int argc_ = 0;
};

// The window on the host's own Qt application, used on the thread of that application.
class HostPreviewWindow final : public IPreviewWindow {
 public:
  HostPreviewWindow() : form_(std::make_unique<frmPreview>(RealPreviewServices())) {}

  void hWndParent(int64_t handle) override { form_->hWndParent(handle); }
  void theDataAndTiff(const XmlDocument* document, const std::u16string& templatePath) override {
    form_->theDataAndTiff(document, templatePath);
  }
  void DataFileName(const std::u16string& name) override { form_->DataFileName(name); }
  void AllowPrint(bool allow) override { form_->AllowPrint(allow); }
  void ShowModal() override { form_->exec(); }

 private:
  QtTexts texts_;
  std::unique_ptr<frmPreview> form_;
};

// The window on the component's own Qt thread: every call is carried out there while the
// caller waits, and one preview is open at a time.
class OwnPreviewWindow final : public IPreviewWindow {
 public:
  explicit OwnPreviewWindow(UiThread& ui) : ui_(ui), turn_(ui.Turn()) {
    ui_.Run([this] { form_ = std::make_unique<frmPreview>(RealPreviewServices()); });
  }
  ~OwnPreviewWindow() override {
    Steps::Quietly([this] { ui_.Run([this] { form_.reset(); }); });
    UiThread::StopAtExit();
  }

  void hWndParent(int64_t handle) override {
    ui_.Run([&] { form_->hWndParent(handle); });
  }
  void theDataAndTiff(const XmlDocument* document, const std::u16string& templatePath) override {
    ui_.Run([&] { form_->theDataAndTiff(document, templatePath); });
  }
  void DataFileName(const std::u16string& name) override {
    ui_.Run([&] { form_->DataFileName(name); });
  }
  void AllowPrint(bool allow) override {
    ui_.Run([&] { form_->AllowPrint(allow); });
  }
  void ShowModal() override {
    ui_.Run([&] { form_->exec(); });
  }

 private:
  UiThread& ui_;
  std::unique_lock<std::mutex> turn_;
  std::unique_ptr<frmPreview> form_;
};

// The window for the calling thread: on the host's Qt application when the host runs one
// (only from its GUI thread: waiting for that thread from another could hang the host), else
// on the component's own Qt thread.
IPreviewWindow* CreatePreviewWindow() {
  QCoreApplication* existing = QCoreApplication::instance();
  static std::atomic<QApplication*> own{nullptr};
  if (existing == nullptr || existing == own.load()) {
    UiThread& ui = UiThread::Get();
    own = ui.App();
    return new OwnPreviewWindow(ui);
  }
  if (!qobject_cast<QApplication*>(existing))
    Raise(err::kGeneral,
          u"Окно предпросмотра не может быть открыто: программа использует Qt без поддержки "
          u"окон.");
  if (QThread::currentThread() != existing->thread())
    Raise(err::kPreviewWrongThread,
          u"Окно предпросмотра может быть открыто только в потоке интерфейса программы.");
  return new HostPreviewWindow();
}

}  // namespace

}  // namespace kavrinprt

extern "C" __attribute__((visibility("default"))) kavrinprt::IPreviewWindow*
KavrinprtCreatePreviewWindow() {
  // This library's own copy of the error texts ends them with the package name as well.
  static const bool registered = (kavrinprt::RegisterPackageNameProvider(), true);
  (void)registered;
  return kavrinprt::CreatePreviewWindow();
}

extern "C" __attribute__((visibility("default"))) const char* KavrinprtQtVersion() {
  return qVersion();
}
