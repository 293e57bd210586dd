#pragma once
// KAVRINPrt's C++ interface: the three print objects, with the members of the automation
// interfaces and rendering into files or memory. Strings are UTF-8; every failure throws
// kavrinprt::Error with the number and description of include/kavrinprt.h.
//
// Building: find_package(KAVRINPrt) and KAVRINPrt::kavrinprt in CMake, or
// `pkg-config --cflags --libs kavrinprt-cpp`. C++20 is required.
//
// Threads: any thread may use the objects, and objects of different threads work at once;
// one object must not be used by two threads at the same time. Print and render calls run
// on the calling thread. A preview call returns when its window is closed: in a program
// without Qt the component shows every preview on a Qt thread of its own (kept for the life
// of the process) while the calling thread waits; in a program that runs its own Qt
// application, previews must be asked for on that application's GUI thread, and a call from
// any other thread fails at once with 0x80040083.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kavrinprt/Error.h"
#include "kavrinprt/Export.h"
#include "kavrinprt/ValidationReport.h"
#include "kavrinprt/Variant.h"

namespace kavrinprt {

// The members the three editions share. Objects are moved, not copied.
class KAVRINPRT_CXX_API KAVRINPrintBase {
 public:
  KAVRINPrintBase(KAVRINPrintBase&& other) noexcept;
  KAVRINPrintBase& operator=(KAVRINPrintBase&& other) noexcept;
  KAVRINPrintBase(const KAVRINPrintBase&) = delete;
  KAVRINPrintBase& operator=(const KAVRINPrintBase&) = delete;
  virtual ~KAVRINPrintBase();

  // 1, 2 or 3; "KAVRINPrt.KAVRINPrint", "...2", "...3".
  int Edition() const noexcept;
  std::string ProgId() const;

  // The folder of the print templates (KND_version_edition.tif).
  std::string PrintTiffFolder() const;
  void PrintTiffFolder(std::string_view folder);

  // The one print parameter, "Наименование налогового органа-получателя": a text. A
  // parameter never set reads as the empty Variant.
  Variant GetPrintTiffParam(std::string_view name) const;
  Variant GetPrintTiffParam1C(std::string_view name) const;
  void SetPrintTiffParam(std::string_view name, const Variant& value);
  void SetPrintTiffParam1C(std::string_view name, const Variant& value);

  // Printing through CUPS: `pages` "" for all sheets or the page list (from KAVRINPrint2
  // on with a copies part, "2:1-3,5"); `printer` "" for the default. `report`, when given,
  // receives the findings of data that break the rules of its form.
  void PrintFile(std::string_view file, std::string_view pages, std::string_view printer,
                 int32_t showProgress, ValidationReport* report = nullptr);
  void PrintFile1C(std::string_view file, std::string_view pages, std::string_view printer,
                   int32_t showProgress, ValidationReport* report = nullptr);
  void PrintData(std::string_view data, std::string_view pages, std::string_view printer,
                 int32_t showProgress, ValidationReport* report = nullptr);
  void PrintData1C(std::string_view data, std::string_view pages, std::string_view printer,
                   int32_t showProgress, ValidationReport* report = nullptr);

  // Rendering instead of printing: `target` ending in ".pdf" gets one PDF, ".tif"/".tiff"
  // one multi-page TIFF, an existing folder one TIFF per sheet. Fails as printing does.
  void RenderFile(std::string_view file, std::string_view target, std::string_view pages = {},
                  ValidationReport* report = nullptr);
  void RenderFile1C(std::string_view file, std::string_view target, std::string_view pages = {},
                    ValidationReport* report = nullptr);
  void RenderData(std::string_view data, std::string_view target, std::string_view pages = {},
                  ValidationReport* report = nullptr);
  void RenderData1C(std::string_view data, std::string_view target, std::string_view pages = {},
                    ValidationReport* report = nullptr);
  // The rendered document's bytes; `format` "pdf" or "tiff"; `isFile` says whether
  // `dataOrFile` is a file name or data text.
  std::vector<unsigned char> RenderToMemory(std::string_view dataOrFile, bool isFile,
                                            std::string_view pages = {},
                                            std::string_view format = "pdf",
                                            ValidationReport* report = nullptr);
  std::vector<unsigned char> RenderToMemory1C(std::string_view dataOrFile, bool isFile,
                                              std::string_view pages = {},
                                              std::string_view format = "pdf",
                                              ValidationReport* report = nullptr);

 protected:
  explicit KAVRINPrintBase(const char* progId);
  void Preview(bool data, bool for1C, std::string_view text, int32_t hWndParent,
               int32_t allowPrint, ValidationReport* report);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The preview of the first two editions; it returns when the window is closed.
class KAVRINPRT_CXX_API KAVRINPrintPreview12 : public KAVRINPrintBase {
 public:
  void PreviewFile(std::string_view file, int32_t hWndParent, ValidationReport* report = nullptr);
  void PreviewFile1C(std::string_view file, int32_t hWndParent,
                     ValidationReport* report = nullptr);
  void PreviewData(std::string_view data, int32_t hWndParent, ValidationReport* report = nullptr);
  void PreviewData1C(std::string_view data, int32_t hWndParent,
                     ValidationReport* report = nullptr);

 protected:
  using KAVRINPrintBase::KAVRINPrintBase;
};

class KAVRINPRT_CXX_API KAVRINPrint : public KAVRINPrintPreview12 {
 public:
  KAVRINPrint();
};

class KAVRINPRT_CXX_API KAVRINPrint2 : public KAVRINPrintPreview12 {
 public:
  KAVRINPrint2();
};

class KAVRINPRT_CXX_API KAVRINPrint3 : public KAVRINPrintBase {
 public:
  KAVRINPrint3();
  // allowPrint 0 opens the preview without its print and save commands.
  void PreviewFile(std::string_view file, int32_t hWndParent, int32_t allowPrint,
                   ValidationReport* report = nullptr);
  void PreviewFile1C(std::string_view file, int32_t hWndParent, int32_t allowPrint,
                     ValidationReport* report = nullptr);
  void PreviewData(std::string_view data, int32_t hWndParent, int32_t allowPrint,
                   ValidationReport* report = nullptr);
  void PreviewData1C(std::string_view data, int32_t hWndParent, int32_t allowPrint,
                     ValidationReport* report = nullptr);
};

}  // namespace kavrinprt
