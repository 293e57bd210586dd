// A stand-in for the UI library: a preview window that records what the component set on
// it and "closes" at once.
#include <string>

#include "errors/Text.h"
#include "format23/ActiveXObjects.h"
#include "output/PreviewWindow.h"

namespace {
// Outlives the windows, so the "released;" entry can still be read after the window is gone.
std::string g_record;

class RecordingWindow : public kavrinprt::IPreviewWindow {
 public:
  // Shows that whoever received the window has also destroyed it.
  ~RecordingWindow() override { g_record += "released;"; }
  void hWndParent(int64_t handle) override { g_record += "owner=" + std::to_string(handle) + ";"; }
  void theDataAndTiff(const kavrinprt::XmlDocument* document,
                      const std::u16string&) override {
    // A null document and an empty one both count as "no"; the second argument is not recorded.
    g_record += std::string("document=") + (document && !document->Empty() ? "yes" : "no") + ";";
  }
  void DataFileName(const std::u16string& name) override {
    g_record += "name=" + kavrinprt::ToUtf8(name) + ";";
  }
  void AllowPrint(bool allow) override {
    g_record += std::string("print=") + (allow ? "1" : "0") + ";";
  }
  void ShowModal() override { g_record += "shown;"; }
};
}  // namespace

extern "C" __attribute__((visibility("default"))) kavrinprt::IPreviewWindow*
KavrinprtCreatePreviewWindow() {
  g_record += "created;";
  // Ownership passes to the caller, who must delete the window through the interface.
  return new RecordingWindow;
}

extern "C" __attribute__((visibility("default"))) const char* FakePreviewRecord() {
  // Valid only until the next entry is added.
  return g_record.c_str();
}
