// The UI library's entry: the preview window behind the component's IPreviewWindow, with a
// QApplication made for the duration of the preview when the host has none, and a check
// that a display can be reached before Qt is asked to start (Qt aborts the process when
// its platform plugin cannot start).
#include "output/PreviewWindow.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QThread>
#include <QTranslator>

#include <cstdlib>
#include <memory>
#include <string>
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

class PreviewWindow final : public IPreviewWindow {
 public:
  PreviewWindow() {
    if (!QCoreApplication::instance()) {
      platform_ = ChoosePlatform().toLocal8Bit();
      args_ = {programName_.data(), platformOption_.data(), platform_.data(), nullptr};
      argc_ = 3;
      app_ = std::make_unique<QApplication>(argc_, args_.data());
    } else if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
      Raise(err::kGeneral,
            u"Окно предпросмотра не может быть открыто: программа использует Qt без "
            u"поддержки окон.");
    } else if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
      Raise(err::kGeneral,
            u"Окно предпросмотра может быть открыто только в потоке интерфейса программы.");
    }
    translator_ = std::make_unique<QTranslator>();
    if (translator_->load(QStringLiteral("qtbase_ru"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      QCoreApplication::installTranslator(translator_.get());
    }
    form_ = std::make_unique<frmPreview>(RealPreviewServices());
  }

  ~PreviewWindow() override {
    form_.reset();
    QCoreApplication::removeTranslator(translator_.get());
    translator_.reset();
    app_.reset();
  }

  void hWndParent(int64_t handle) override { form_->hWndParent(handle); }
  void theDataAndTiff(const XmlDocument* document, const std::u16string& templatePath) override {
    form_->theDataAndTiff(document, templatePath);
  }
  void DataFileName(const std::u16string& name) override { form_->DataFileName(name); }
  void AllowPrint(bool allow) override { form_->AllowPrint(allow); }
  void ShowModal() override { form_->exec(); }

 private:
  std::string programName_ = "kavrinprt";
  std::string platformOption_ = "-platform";
  QByteArray platform_;
  std::vector<char*> args_;
  int argc_ = 0;
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<QTranslator> translator_;
  std::unique_ptr<frmPreview> form_;
};

}  // namespace

}  // namespace kavrinprt

extern "C" __attribute__((visibility("default"))) kavrinprt::IPreviewWindow*
KavrinprtCreatePreviewWindow() {
  // This library's own copy of the error texts ends them with the package name as well.
  static const bool registered = (kavrinprt::RegisterPackageNameProvider(), true);
  (void)registered;
  return new kavrinprt::PreviewWindow();
}

extern "C" __attribute__((visibility("default"))) const char* KavrinprtQtVersion() {
  return qVersion();
}
