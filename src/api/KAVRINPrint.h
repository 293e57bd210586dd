#pragma once
// The three public print objects. Each method packs its arguments and the request flag word
// and hands them to the request driver or the parameter workers; failures arrive as
// KavrinError with the number and description the caller receives.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "driver/ParameterCollection.h"
#include "driver/RunRequest.h"
#include "driver/Variant.h"
#include "errors/TheError.h"  // KavrinError, what every method raises

namespace kavrinprt {

class XmlDocument;

namespace automation {

// How a late-bound call uses a member.
enum class InvokeKind { Method, PropertyGet, PropertyPut };

// The automation errors of late-bound calls.
namespace disp {
constexpr int32_t kMemberNotFound = static_cast<int32_t>(0x80020003u);
constexpr int32_t kTypeMismatch = static_cast<int32_t>(0x80020005u);
constexpr int32_t kUnknownName = static_cast<int32_t>(0x80020006u);
constexpr int32_t kBadParamCount = static_cast<int32_t>(0x8002000Eu);
constexpr int32_t kParamNotOptional = static_cast<int32_t>(0x8002000Fu);
}  // namespace disp

// The members of the dispatch interfaces, in interface order.
enum class Member {
  PrintTiffFolder,
  GetPrintTiffParam,
  GetPrintTiffParam1C,
  SetPrintTiffParam,
  SetPrintTiffParam1C,
  PrintFile,
  PrintFile1C,
  PrintData,
  PrintData1C,
  PreviewFile,
  PreviewFile1C,
  PreviewData,
  PreviewData1C,
};

// The request flag word a method of `edition` hands to the driver. bolShowProgress is read by
// the print methods, bolAllowPrint by the preview methods of the third edition.
int32_t RequestFlags(Member member, int edition, int32_t bolShowProgress, int32_t bolAllowPrint);

// What the three editions share. Not creatable itself.
class KAVRINPrintBase : public RequestOwner, public IAutomationObject {
 public:
  KAVRINPrintBase(const KAVRINPrintBase&) = delete;
  KAVRINPrintBase& operator=(const KAVRINPrintBase&) = delete;

  std::u16string PrintTiffFolder() const override { return folder_; }
  void PrintTiffFolder(std::u16string value) { folder_ = std::move(value); }
  int Edition() const override { return edition_; }
  const ParameterCollection* Parameters() const override { return &parameters_; }

  Variant GetPrintTiffParam(std::u16string_view strName);
  Variant GetPrintTiffParam1C(std::u16string_view strName);
  void SetPrintTiffParam(std::u16string_view strName, const Variant& varValue);
  void SetPrintTiffParam1C(std::u16string_view strName, const Variant& varValue);

  // strPagesList (KAVRINPrint) or strCopiesAndPagesList (the later editions).
  void PrintFile(const std::u16string& strFile, const std::u16string& pageList,
                 const std::u16string& strPrinter, int32_t bolShowProgress,
                 XmlDocument* xmlValidationReport = nullptr);
  void PrintFile1C(const std::u16string& strFile, const std::u16string& pageList,
                   const std::u16string& strPrinter, int32_t bolShowProgress,
                   XmlDocument* xmlValidationReport = nullptr);
  void PrintData(const std::u16string& strData, const std::u16string& pageList,
                 const std::u16string& strPrinter, int32_t bolShowProgress,
                 XmlDocument* xmlValidationReport = nullptr);
  void PrintData1C(const std::u16string& strData, const std::u16string& pageList,
                   const std::u16string& strPrinter, int32_t bolShowProgress,
                   XmlDocument* xmlValidationReport = nullptr);

  // Renders the sheets of the print document into `target` instead of printing: a name
  // ending in ".pdf" gets one PDF, an existing folder one TIFF file per sheet, any other
  // name (".tif", ".tiff") one multi-page TIFF. The page list is the print methods' (a
  // copies part is accepted and not used); failures and the report are theirs.
  void RenderFile(const std::u16string& strFile, const std::u16string& target,
                  const std::u16string& pageList, bool for1C,
                  XmlDocument* xmlValidationReport = nullptr, int32_t bolShowProgress = 0);
  void RenderData(const std::u16string& strData, const std::u16string& target,
                  const std::u16string& pageList, bool for1C,
                  XmlDocument* xmlValidationReport = nullptr, int32_t bolShowProgress = 0);
  // The bytes of the rendered document: `format` "pdf" or "tiff" ("tif"; any case), else
  // 0x80070057. The document passes through a file of the user's private temporary folder.
  std::string RenderToMemory(const std::u16string& dataOrFile, bool isFile,
                             const std::u16string& pageList, std::u16string_view format,
                             bool for1C, XmlDocument* xmlValidationReport = nullptr);

  // The programmatic identifier, "KAVRINPrt." + the class name.
  std::u16string ProgId() const;
  // The class identifier and the identifier of its dispatch interface (_KAVRINPrint...),
  // as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; fixed for each edition.
  std::u16string_view ClassId() const;
  std::u16string_view InterfaceId() const;

  // Late binding: the DISPID of a member name (case-insensitive, as automation compares
  // names; raises disp::kUnknownName), and the call by DISPID or by name. `args` are in
  // the interface's order; a trailing optional xmlValidationReport may be left out.
  int32_t GetIDOfName(std::u16string_view name) const;
  Variant Invoke(int32_t dispid, InvokeKind kind, std::span<Variant> args);
  Variant Invoke(std::u16string_view name, InvokeKind kind, std::span<Variant> args);
  // The DISPID of a member in this edition.
  int32_t DispIdOf(Member member) const;

 protected:
  explicit KAVRINPrintBase(int edition) : edition_(edition) {}
  void Request(Member member, const std::u16string& data, const std::u16string& pageList,
               const std::u16string& printer, int32_t window, int32_t bolAllowPrint,
               XmlDocument* xmlValidationReport);
  void Render(bool dataText, const std::u16string& data, const std::u16string& target,
              const std::u16string& pageList, bool for1C, XmlDocument* xmlValidationReport,
              int32_t bolShowProgress);

 private:
  int edition_;
  std::u16string folder_;
  ParameterCollection parameters_;
};

// The preview methods of the first two editions.
class KAVRINPrintPreview12 : public KAVRINPrintBase {
 public:
  void PreviewFile(const std::u16string& strFile, int32_t hWndParent,
                   XmlDocument* xmlValidationReport = nullptr);
  void PreviewFile1C(const std::u16string& strFile, int32_t hWndParent,
                     XmlDocument* xmlValidationReport = nullptr);
  void PreviewData(const std::u16string& strData, int32_t hWndParent,
                   XmlDocument* xmlValidationReport = nullptr);
  void PreviewData1C(const std::u16string& strData, int32_t hWndParent,
                     XmlDocument* xmlValidationReport = nullptr);

 protected:
  using KAVRINPrintBase::KAVRINPrintBase;
};

class KAVRINPrint : public KAVRINPrintPreview12 {
 public:
  KAVRINPrint() : KAVRINPrintPreview12(1) {}
};

class KAVRINPrint2 : public KAVRINPrintPreview12 {
 public:
  KAVRINPrint2() : KAVRINPrintPreview12(2) {}
};

class KAVRINPrint3 : public KAVRINPrintBase {
 public:
  KAVRINPrint3() : KAVRINPrintBase(3) {}
  // bolAllowPrint 0 opens the preview without its print and save commands.
  void PreviewFile(const std::u16string& strFile, int32_t hWndParent, int32_t bolAllowPrint,
                   XmlDocument* xmlValidationReport = nullptr);
  void PreviewFile1C(const std::u16string& strFile, int32_t hWndParent, int32_t bolAllowPrint,
                     XmlDocument* xmlValidationReport = nullptr);
  void PreviewData(const std::u16string& strData, int32_t hWndParent, int32_t bolAllowPrint,
                   XmlDocument* xmlValidationReport = nullptr);
  void PreviewData1C(const std::u16string& strData, int32_t hWndParent, int32_t bolAllowPrint,
                     XmlDocument* xmlValidationReport = nullptr);
};

// Creates an object by programmatic identifier ("KAVRINPrt.KAVRINPrint2") or by class
// identifier; null for an unknown identifier. Identifiers compare case-insensitively.
std::unique_ptr<KAVRINPrintBase> CreateObject(std::u16string_view progId);

}  // namespace automation

// Inside the component the objects are reached by their plain names.
using automation::CreateObject;
using automation::InvokeKind;
using automation::KAVRINPrint;
using automation::KAVRINPrint2;
using automation::KAVRINPrint3;
using automation::KAVRINPrintBase;
using automation::KAVRINPrintPreview12;
using automation::Member;
using automation::RequestFlags;
namespace disp = automation::disp;

}  // namespace kavrinprt
