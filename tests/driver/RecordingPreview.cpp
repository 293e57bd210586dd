// A preview library for tests: instead of a window it writes what the component asked of
// the window, one line a call, to the file named by KV_PREVIEW_RECORD, and returns at once
// from ShowModal. It lets the tests see what a preview request hands to the real window.
#include <cstdlib>
#include <fstream>

#include "driver/RunRequest.h"
#include "errors/Text.h"
#include "format23/ActiveXObjects.h"
#include "output/PreviewWindow.h"

namespace {

class RecordingPreviewWindow : public kavrinprt::IPreviewWindow {
 public:
  RecordingPreviewWindow() : out_(std::getenv("KV_PREVIEW_RECORD"), std::ios::app) {}
  void hWndParent(int64_t handle) override { out_ << "hWndParent " << handle << "\n"; }
  void theDataAndTiff(const kavrinprt::XmlDocument* document,
                      const std::u16string& templatePath) override {
    out_ << "theDataAndTiff " << document->SelectNodes(u"/DOCUMENT/SHEET").size() << " "
         << kavrinprt::ToUtf8(kavrinprt::FileNameOf(templatePath)) << "\n";
  }
  void DataFileName(const std::u16string& name) override {
    out_ << "DataFileName " << kavrinprt::ToUtf8(name) << "\n";
  }
  void AllowPrint(bool allow) override { out_ << "AllowPrint " << allow << "\n"; }
  void ShowModal() override { out_ << "ShowModal\n"; }

 private:
  std::ofstream out_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) kavrinprt::IPreviewWindow*
KavrinprtCreatePreviewWindow() {
  return new RecordingPreviewWindow();
}
