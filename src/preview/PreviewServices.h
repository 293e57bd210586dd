#pragma once
// What the preview window calls in the component: printing, rendering sheets into TIFF,
// the package name, temporary files and the per-user settings. The UI library binds them
// to the component's own procedures (RealPreviewServices); tests may bind others.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kavrinprt {

struct PreviewServices {
  // prtXML text, copies, page list, template path, printer ("" default), show progress,
  // owner window handle.
  std::function<void(const std::u16string&, int32_t, const std::u16string&, const std::u16string&,
                     const std::u16string&, bool, int64_t)>
      PrintToPrinter;
  // prtXML text, page list ("" all), template path, target path, show progress.
  std::function<void(const std::u16string&, const std::u16string&, const std::u16string&,
                     const std::u16string&, bool)>
      PrintToTiff;
  std::function<std::u16string()> CheckPackage;
  // The name of the user's default printer; empty when there is none or it is not known.
  std::function<std::u16string()> DefaultPrinterName;
  std::function<std::u16string(std::u16string_view)> TempFilePath;
  std::function<void(const std::u16string&)> DeleteFileIfExists;
  // Per-user settings of the preview window: key, default → value; key, value.
  std::function<std::u16string(std::u16string_view, std::u16string_view)> GetSetting;
  std::function<void(std::u16string_view, std::u16string_view)> SaveSetting;
};

// The component's procedures (libkavrinprt), with the engine's progress shown in a Qt
// progress dialog whose Cancel cancels the operation.
PreviewServices RealPreviewServices();

}  // namespace kavrinprt
