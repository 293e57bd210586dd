#pragma once
// The modal preview of a finished print document (the window lives in libkavrinprt-ui.so,
// loaded with dlopen on the first preview; the component itself never links Qt).
#include <cstdint>
#include <string>

namespace kavrinprt {

class XmlDocument;

// Shows `document` (prtXML) on its template in the preview window and returns when the user
// has closed it. `ownerWindow` is an X11 window id or 0. A missing UI library or no
// reachable display is a clear error.
void OpenPreview(const XmlDocument& document, const std::u16string& templatePath,
                 int64_t ownerWindow, bool allowPrint);

// The path the UI library is loaded from: KAVRINPRT_UI, or beside the component library.
std::string PreviewLibraryPath();

}  // namespace kavrinprt
