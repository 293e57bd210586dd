#include "output/OpenPreview.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engineapi/FlatApiDllCalls.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "format23/ActiveXObjects.h"
#include "output/PreviewWindow.h"
#include "recognition/TiffRoutines.h"

namespace kavrinprt {

namespace {

using CreatePreviewWindowProc = IPreviewWindow*();

// The UI library lies in the component's private folder beside the component's library; the
// Debian package kavrinprt-preview installs it, apart from the component, which needs no Qt.
constexpr const char* kUiPackage = "kavrinprt-preview";

bool HasEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Qt aborts the process when it finds no display; refuse before it is loaded.
void CheckDisplay() {
  if (!HasEnvironment("DISPLAY") && !HasEnvironment("WAYLAND_DISPLAY") &&
      !HasEnvironment("QT_QPA_PLATFORM"))
    Raise(kNoDisplayError, NoDisplayText(u"не заданы DISPLAY, WAYLAND_DISPLAY и QT_QPA_PLATFORM"));
}

}  // namespace

std::string PreviewLibraryPath() {
  if (const char* env = std::getenv("KAVRINPRT_UI"); env && *env) return env;
  static const std::string path = InPrivateFolder(KAVRINPRT_UI_LIBRARY);
  return path;
}

namespace {

// The installed preview library is missing: say which package brings it. A library set by
// KAVRINPRT_UI is the caller's own and fails as any missing library does.
void CheckPreviewInstalled(const std::string& path) {
  const char* env = std::getenv("KAVRINPRT_UI");
  std::error_code ec;
  if ((env && *env) || std::filesystem::is_regular_file(path, ec)) return;
  Raise(kLibraryFileMissing, u"Окно предпросмотра не установлено: нет файла " + FromUtf8(path) +
                                 u". Установите пакет " + FromUtf8(kUiPackage));
}

}  // namespace

void OpenPreview(const XmlDocument& document, const std::u16string& templatePath,
                 int64_t ownerWindow, bool allowPrint) {
  Steps::Run([&](Steps& s) {
    s.step = u"Проверка доступности файла";
    CheckTemplateFile(templatePath);

    s.step = u"Создание окна предпросмотра";
    CheckPreviewInstalled(PreviewLibraryPath());
    CheckDisplay();
    auto* create = reinterpret_cast<CreatePreviewWindowProc*>(
        LibraryFunction(PreviewLibraryPath(), KAVRINPRT_UI_ENTRY));
    std::unique_ptr<IPreviewWindow> window(create());
    if (!window) Raise(kNoDisplayError, u"Окно предпросмотра не создано");
    if (ownerWindow != 0) window->hWndParent(ownerWindow);

    s.step = u"Получение имени файла данных";
    xmlNodePtr root = document.Root();
    const std::u16string name = root ? GetAttribute(root, u"caption") : std::u16string();

    s.step = u"Открытие окна предпросмотра";
    window->theDataAndTiff(&document, templatePath);
    window->DataFileName(name);
    window->AllowPrint(allowPrint);
    window->ShowModal();
  });  // the window goes before a failure is passed on
}

}  // namespace kavrinprt
