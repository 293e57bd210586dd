#pragma once
// The preview window as the component sees it. libkavrinprt-ui.so implements it; the
// component loads that library with dlopen on the first preview, so a program that only
// prints never loads Qt.
#include <cstdint>
#include <string>
#include <string_view>

namespace kavrinprt {

class XmlDocument;

// The one failure of a preview that finds no display, raised by the component before it
// loads the UI library and by the UI library before Qt starts: the window system cannot be
// reached (Windows' "cannot find window class"). `tried` names what was tried, for example
// "DISPLAY=:99"; a foreign number, so that the step text stands before it.
constexpr int32_t kNoDisplayError = 1406;
inline std::u16string NoDisplayText(std::u16string_view tried) {
  return u"Нет доступа к графическому дисплею (" + std::u16string(tried) + u").";
}

class IPreviewWindow {
 public:
  virtual ~IPreviewWindow() = default;
  // Attaches the window to a host window (an X11 window id); raises 1400
  // "Неверный дескриптор окна" for a handle that names no window.
  virtual void hWndParent(int64_t handle) = 0;
  // The prtXML document to show (the caller keeps it alive while the window is open)
  // and the path of its print template.
  virtual void theDataAndTiff(const XmlDocument* document, const std::u16string& templatePath) = 0;
  virtual void DataFileName(const std::u16string& name) = 0;
  virtual void AllowPrint(bool allow) = 0;
  // Shows the window modally; returns when the user has closed it.
  virtual void ShowModal() = 0;
};

}  // namespace kavrinprt

// The one entry point of libkavrinprt-ui.so: a new hidden preview window. Raises
// KavrinError when no display can be reached or the window system fails to start.
extern "C" __attribute__((visibility("default"))) kavrinprt::IPreviewWindow*
KavrinprtCreatePreviewWindow();
#define KAVRINPRT_UI_LIBRARY "libkavrinprt-ui.so"
#define KAVRINPRT_UI_ENTRY "KavrinprtCreatePreviewWindow"

// The Qt version the UI library runs on (qVersion()), for `kavrinprt --version`: asking it
// creates no application and opens no display.
extern "C" const char* KavrinprtQtVersion();
#define KAVRINPRT_UI_QT_VERSION "KavrinprtQtVersion"
