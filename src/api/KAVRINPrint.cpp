/*
 * Turns print, preview and render calls, whether made directly or late-bound, into calls of
 * RunRequest with a flag word, and passes parameter reads and writes to GetParameter and
 * SetParameter. RequestFlags builds the word for printing and preview, while Render builds its own
 * and puts the output path where a printer name would go. A late-bound call goes from name to
 * DISPID to table row, has its arguments counted and coerced, and then joins the direct calls at
 * Request or the parameter functions. The edition number set at construction selects the DISPIDs,
 * the identifiers and the argument layout of the preview methods.
 */
#include "api/KAVRINPrint.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <initializer_list>
#include <iterator>

#include "driver/Parameters.h"
#include "environment/CheckPackage.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "format23/FSRoutines.h"

namespace kavrinprt::automation {

namespace {

// One row per dispatch member. The first edition numbers its members differently from the later
// two, so a DISPID means nothing without the edition it came from.
struct MemberInfo {
  Member member;
  std::u16string_view name;
  int32_t dispid1;   // KAVRINPrint
  int32_t dispid23;  // KAVRINPrint2, KAVRINPrint3
};

// Takes the unsigned hex form so that codes with the top bit set can be written as usual:
// 0x80070057 becomes the negative int32_t -2147024809.
constexpr int32_t Id(uint32_t n) {
  return static_cast<int32_t>(n);
}

// The standard E_INVALIDARG code, raised by RenderToMemory for an unknown format.
constexpr int32_t kInvalidArgument = Id(0x80070057);

// Rows must stay in the order of the Member enumeration, because DispIdOf uses the enumerator as
// an index. Within one column each DISPID must be unique, or Invoke could not tell two members
// apart.
constexpr std::array<MemberInfo, 13> kMembers{{
    {Member::PrintTiffFolder, u"PrintTiffFolder", Id(0x6803000E), Id(0x68030000)},
    {Member::GetPrintTiffParam, u"GetPrintTiffParam", Id(0x60030011), Id(0x60030004)},
    {Member::GetPrintTiffParam1C, u"GetPrintTiffParam1C", Id(0x6003001A), Id(0x60030005)},
    {Member::SetPrintTiffParam, u"SetPrintTiffParam", Id(0x60030012), Id(0x60030006)},
    {Member::SetPrintTiffParam1C, u"SetPrintTiffParam1C", Id(0x6003001B), Id(0x60030007)},
    {Member::PrintFile, u"PrintFile", Id(0x60030013), Id(0x60030008)},
    {Member::PrintFile1C, u"PrintFile1C", Id(0x6003001C), Id(0x60030009)},
    {Member::PrintData, u"PrintData", Id(0x60030014), Id(0x6003000A)},
    {Member::PrintData1C, u"PrintData1C", Id(0x6003001D), Id(0x6003000B)},
    {Member::PreviewFile, u"PreviewFile", Id(0x60030015), Id(0x6003000C)},
    {Member::PreviewFile1C, u"PreviewFile1C", Id(0x6003001E), Id(0x6003000D)},
    {Member::PreviewData, u"PreviewData", Id(0x60030016), Id(0x6003000E)},
    {Member::PreviewData1C, u"PreviewData1C", Id(0x6003001F), Id(0x6003000F)},
}};

// Folds A to Z only, without the locale; other characters, Cyrillic letters among them, stay as
// they are and so must match exactly.
char16_t AsciiLower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c;
}

// Case-insensitive equality for member names, identifiers and format names. The length check comes
// first, so the loop can index both views safely and a mere prefix never matches.
bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

constexpr std::u16string_view kProgIdStem = u"KAVRINPrt.KAVRINPrint";

// The class and interface identifiers of the three editions (index: edition - 1).
constexpr std::u16string_view kClassIds[] = {u"{7A26D16C-9C15-42BD-9ABB-DC5D9EDA17F4}",
                                             u"{4F980826-7C9E-488F-A208-932A24CC6500}",
                                             u"{D66C7A73-514C-4D0D-AB6E-E9119BE15D95}"};
constexpr std::u16string_view kInterfaceIds[] = {u"{A85AB3F9-016D-4A9A-BCBF-3E0E811BC842}",
                                                 u"{361D8079-9E77-4177-B000-DD67F6FCC012}",
                                                 u"{BBB5F41F-5B52-4BE9-90B9-897921A61EE7}"};

// Loading the component makes every error text end with the package name.
const bool kPackageNameRegistered = (RegisterPackageNameProvider(), true);

// Argument coercion of a late-bound call: a value of the wrong kind is the automation
// error of the call, not a failure of the method.
template <class Convert>
auto Coerce(Convert&& convert) -> decltype(convert()) {
  // Only KavrinError is translated; other exceptions pass through unchanged. The Raise calls sit
  // in the handler, outside the try block, so the new error is not caught here again.
  try {
    return convert();
  } catch (const KavrinError& e) {
    // Error 6 is the runtime's overflow number and keeps its own automation code, DISP_E_OVERFLOW.
    // Any other conversion failure is reported as a type mismatch.
    if (e.Number() == 6) Raise(Id(0x8002000A), u"Переполнение");
    Raise(disp::kTypeMismatch, u"Несоответствие типа");
  }
}

std::u16string TextArg(const Variant& v) {
  return Coerce([&] { return v.ToText(); });
}
int32_t LongArg(const Variant& v) {
  return Coerce([&] { return v.ToLong(); });
}
XmlDocument* ReportArg(std::span<Variant> args, size_t index) {
  // An omitted trailing report argument becomes null, the same default the direct methods use.
  if (index >= args.size()) return nullptr;
  return Coerce([&] { return args[index].ToXml().get(); });
}

// The data string of a ...Data method: the caller's own string when it was passed as one
// (by reference or not), so that it is read in place.
const std::u16string& DataArg(const Variant& v, std::u16string& converted) {
  // The result refers either to the string of the variant or to the caller's buffer, so both must
  // outlive its use. Invoke declares that buffer ahead of its switch for this reason.
  if (v.IsString()) return v.StringRef();
  converted = TextArg(v);
  return converted;
}

// Both bounds are inclusive. It has to run before an argument is indexed, since a span does not
// check its subscripts.
void CheckCount(std::span<Variant> args, size_t least, size_t most) {
  if (args.size() < least || args.size() > most)
    Raise(disp::kBadParamCount, u"Неверное число параметров");
}

}  // namespace

// Builds the word from independent bits. PrintData1C with bolShowProgress 0 gives kFor1C,
// kDataText and kPrint; PreviewFile in the third edition with bolAllowPrint 0 gives
// kPreviewNoPrint alone.
int32_t RequestFlags(Member member, int edition, int32_t bolShowProgress, int32_t bolAllowPrint) {
  using enum Member;
  const auto in = [member](std::initializer_list<Member> members) {
    return std::find(members.begin(), members.end(), member) != members.end();
  };
  const bool print = in({PrintFile, PrintFile1C, PrintData, PrintData1C});
  // The folder property and the parameter members stop here with 0, so what follows handles just
  // the four print and four preview members.
  if (!print && !in({PreviewFile, PreviewFile1C, PreviewData, PreviewData1C}))
    return 0;  // not a request
  int32_t flags = 0;
  if (in({PrintFile1C, PrintData1C, PreviewFile1C, PreviewData1C})) flags |= request::kFor1C;
  if (in({PrintData, PrintData1C, PreviewData, PreviewData1C})) flags |= request::kDataText;
  // Previews return before the progress flags. That matters because Request passes the parent
  // window handle in the bolShowProgress position, and a nonzero handle must not be read as a wish
  // for progress. The first two editions ignore bolAllowPrint.
  if (!print)
    return flags |
           (edition == 3 && bolAllowPrint == 0 ? request::kPreviewNoPrint : request::kPreview);
  flags |= request::kPrint;
  if (bolShowProgress != 0) flags |= request::kShowProgress;
  // Tested apart from the nonzero check above, so one value can set both the progress and the
  // diagnostic flag.
  if (bolShowProgress == request::kDiagnosticProgress) flags |= request::kDiagnosticCopies;
  return flags;
}

// Common end of the print and preview methods. For a print member `window` carries
// bolShowProgress, for a preview member the parent window handle; RequestFlags tells them apart by
// the member. The data goes on by address, so the string must stay alive during the call.
void KAVRINPrintBase::Request(Member member, const std::u16string& data,
                              const std::u16string& pageList, const std::u16string& printer,
                              int32_t window, int32_t bolAllowPrint,
                              XmlDocument* xmlValidationReport) {
  RunRequest(RequestFlags(member, edition_, window, bolAllowPrint), this, {&data}, pageList,
             printer, xmlValidationReport, window);
}

Variant KAVRINPrintBase::GetPrintTiffParam(std::u16string_view strName) {
  return GetParameter(parameters_, strName, false);
}
Variant KAVRINPrintBase::GetPrintTiffParam1C(std::u16string_view strName) {
  return GetParameter(parameters_, strName, true);
}
void KAVRINPrintBase::SetPrintTiffParam(std::u16string_view strName, const Variant& varValue) {
  SetParameter(parameters_, strName, varValue, false);
}
void KAVRINPrintBase::SetPrintTiffParam1C(std::u16string_view strName, const Variant& varValue) {
  SetParameter(parameters_, strName, varValue, true);
}

void KAVRINPrintBase::PrintFile(const std::u16string& strFile, const std::u16string& pageList,
                                const std::u16string& strPrinter, int32_t bolShowProgress,
                                XmlDocument* xmlValidationReport) {
  Request(Member::PrintFile, strFile, pageList, strPrinter, bolShowProgress, 1,
          xmlValidationReport);
}
void KAVRINPrintBase::PrintFile1C(const std::u16string& strFile, const std::u16string& pageList,
                                  const std::u16string& strPrinter, int32_t bolShowProgress,
                                  XmlDocument* xmlValidationReport) {
  Request(Member::PrintFile1C, strFile, pageList, strPrinter, bolShowProgress, 1,
          xmlValidationReport);
}
void KAVRINPrintBase::PrintData(const std::u16string& strData, const std::u16string& pageList,
                                const std::u16string& strPrinter, int32_t bolShowProgress,
                                XmlDocument* xmlValidationReport) {
  Request(Member::PrintData, strData, pageList, strPrinter, bolShowProgress, 1,
          xmlValidationReport);
}
void KAVRINPrintBase::PrintData1C(const std::u16string& strData, const std::u16string& pageList,
                                  const std::u16string& strPrinter, int32_t bolShowProgress,
                                  XmlDocument* xmlValidationReport) {
  Request(Member::PrintData1C, strData, pageList, strPrinter, bolShowProgress, 1,
          xmlValidationReport);
}

// Shared by RenderFile and RenderData. The target path travels in the printer argument of
// RunRequest, with kOutputNone and kRender set, and the parent window is 0. The edition plays no
// part in these flags.
void KAVRINPrintBase::Render(bool dataText, const std::u16string& data,
                             const std::u16string& target, const std::u16string& pageList,
                             bool for1C, XmlDocument* xmlValidationReport,
                             int32_t bolShowProgress) {
  int32_t flags = request::kOutputNone | request::kRender |
                  (dataText ? request::kDataText : request::kDataFile);
  if (for1C) flags |= request::kFor1C;
  if (bolShowProgress != 0) flags |= request::kShowProgress;
  if (bolShowProgress == request::kDiagnosticProgress) flags |= request::kDiagnosticCopies;
  RunRequest(flags, this, {&data}, pageList, target, xmlValidationReport, 0);
}

void KAVRINPrintBase::RenderFile(const std::u16string& strFile, const std::u16string& target,
                                 const std::u16string& pageList, bool for1C,
                                 XmlDocument* xmlValidationReport, int32_t bolShowProgress) {
  Render(false, strFile, target, pageList, for1C, xmlValidationReport, bolShowProgress);
}
void KAVRINPrintBase::RenderData(const std::u16string& strData, const std::u16string& target,
                                 const std::u16string& pageList, bool for1C,
                                 XmlDocument* xmlValidationReport, int32_t bolShowProgress) {
  Render(true, strData, target, pageList, for1C, xmlValidationReport, bolShowProgress);
}

// Renders to a temporary file, reads it back as bytes and removes it. The format is checked first,
// so a wrong one fails before a file name is made or a request is run.
std::string KAVRINPrintBase::RenderToMemory(const std::u16string& dataOrFile, bool isFile,
                                            const std::u16string& pageList,
                                            std::u16string_view format, bool for1C,
                                            XmlDocument* xmlValidationReport) {
  std::u16string extension;
  if (SameName(format, u"pdf")) {
    // The extension is what selects the output kind, as Render receives no separate format: "PDF"
    // leads to a name ending in .pdf, and both "tiff" and "tif" to one ending in .tif.
    extension = u".pdf";
  } else if (SameName(format, u"tiff") || SameName(format, u"tif")) {
    extension = u".tif";
  } else {
    // A bad argument of the call, as the C interface refuses its arguments.
    Raise(kInvalidArgument,
          u"Неверный формат вывода «" + std::u16string(format) + u"»: ожидается pdf или tiff");
  }
  const std::u16string target = TempFilePath(u"") + extension;
  // Holds a reference to `target`, which is declared earlier and therefore destroyed later. Its
  // destructor runs on return and on exceptions alike.
  struct Removal {
    const std::u16string& path;
    ~Removal() {
      // An exception leaving a destructor would terminate the program, so the deletion goes
      // through Quietly.
      Steps::Quietly([&] { DeleteFileIfExists(path); });
    }
  } removal{target};
  // Called after the guard exists, so that a request failing halfway still has its file removed,
  // and outside the try block, so its errors reach the caller without passing through `s`.
  Render(!isFile, dataOrFile, target, pageList, for1C, xmlValidationReport, 0);
  Steps s;
  try {
    // Recorded before the work it names, because the handler passes it along with the current
    // exception.
    s.step = u"Чтение выведенного документа";
    // The stream belongs to the try block and is closed before the removal guard runs; Windows
    // would normally refuse to delete a file that is still open. Binary mode keeps line-end bytes
    // unchanged.
    std::ifstream in(ToUtf8(target), std::ios::binary);
    if (!in) Raise(kPathFileAccessError, u"Нет доступа к файлу " + target);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) Raise(kPathFileAccessError, u"Ошибка чтения файла " + target);
    return bytes;
  } catch (...) {
    s.error.AssociateCurrent(s.step);
  }
  s.error.ThrowOut(for1C);
  return {};
}

namespace {
// Fills the page list and printer arguments of Request for previews, which take neither from their
// callers.
const std::u16string kNone;
}

void KAVRINPrintPreview12::PreviewFile(const std::u16string& strFile, int32_t hWndParent,
                                       XmlDocument* xmlValidationReport) {
  // The 1 stands in for bolAllowPrint, which these two editions do not offer and RequestFlags does
  // not consult for them.
  Request(Member::PreviewFile, strFile, kNone, kNone, hWndParent, 1, xmlValidationReport);
}
void KAVRINPrintPreview12::PreviewFile1C(const std::u16string& strFile, int32_t hWndParent,
                                         XmlDocument* xmlValidationReport) {
  Request(Member::PreviewFile1C, strFile, kNone, kNone, hWndParent, 1, xmlValidationReport);
}
void KAVRINPrintPreview12::PreviewData(const std::u16string& strData, int32_t hWndParent,
                                       XmlDocument* xmlValidationReport) {
  Request(Member::PreviewData, strData, kNone, kNone, hWndParent, 1, xmlValidationReport);
}
void KAVRINPrintPreview12::PreviewData1C(const std::u16string& strData, int32_t hWndParent,
                                         XmlDocument* xmlValidationReport) {
  Request(Member::PreviewData1C, strData, kNone, kNone, hWndParent, 1, xmlValidationReport);
}

void KAVRINPrint3::PreviewFile(const std::u16string& strFile, int32_t hWndParent,
                               int32_t bolAllowPrint, XmlDocument* xmlValidationReport) {
  Request(Member::PreviewFile, strFile, kNone, kNone, hWndParent, bolAllowPrint,
          xmlValidationReport);
}
void KAVRINPrint3::PreviewFile1C(const std::u16string& strFile, int32_t hWndParent,
                                 int32_t bolAllowPrint, XmlDocument* xmlValidationReport) {
  Request(Member::PreviewFile1C, strFile, kNone, kNone, hWndParent, bolAllowPrint,
          xmlValidationReport);
}
void KAVRINPrint3::PreviewData(const std::u16string& strData, int32_t hWndParent,
                               int32_t bolAllowPrint, XmlDocument* xmlValidationReport) {
  Request(Member::PreviewData, strData, kNone, kNone, hWndParent, bolAllowPrint,
          xmlValidationReport);
}
void KAVRINPrint3::PreviewData1C(const std::u16string& strData, int32_t hWndParent,
                                 int32_t bolAllowPrint, XmlDocument* xmlValidationReport) {
  Request(Member::PreviewData1C, strData, kNone, kNone, hWndParent, bolAllowPrint,
          xmlValidationReport);
}

std::u16string KAVRINPrintBase::ProgId() const {
  std::u16string id(kProgIdStem);
  // The first edition has no suffix, the second gives "KAVRINPrt.KAVRINPrint2". Adding to u'0'
  // yields one character, so this works for single-digit editions only.
  if (edition_ > 1) id += static_cast<char16_t>(u'0' + edition_);
  return id;
}

std::u16string_view KAVRINPrintBase::ClassId() const {
  // Editions count from 1 and the array from 0. The constructors pass 1, 2 or 3; a further edition
  // would need an entry here and in kInterfaceIds.
  return kClassIds[edition_ - 1];
}
std::u16string_view KAVRINPrintBase::InterfaceId() const {
  return kInterfaceIds[edition_ - 1];
}

int32_t KAVRINPrintBase::DispIdOf(Member member) const {
  // Direct lookup by enumerator, with no search; this is what depends on the row order of
  // kMembers.
  const MemberInfo& info = kMembers[static_cast<size_t>(member)];
  return edition_ == 1 ? info.dispid1 : info.dispid23;
}

// Scans the table by name, then takes the DISPID for this object's edition. "printfile" gives
// 0x60030013 in the first edition and 0x60030008 in the others.
int32_t KAVRINPrintBase::GetIDOfName(std::u16string_view name) const {
  for (const MemberInfo& info : kMembers)
    if (SameName(info.name, name)) return DispIdOf(info.member);
  Raise(disp::kUnknownName, u"Неизвестное имя");
}

Variant KAVRINPrintBase::Invoke(std::u16string_view name, InvokeKind kind,
                                std::span<Variant> args) {
  return Invoke(GetIDOfName(name), kind, args);
}

// Finds the member by comparing the DISPID with this edition's column only. 0x60030008 is
// PrintFile for the second and third editions, but matches nothing in the first and raises
// kMemberNotFound.
Variant KAVRINPrintBase::Invoke(int32_t dispid, InvokeKind kind, std::span<Variant> args) {
  const MemberInfo* found = nullptr;
  for (const MemberInfo& info : kMembers)
    if (DispIdOf(info.member) == dispid) found = &info;
  if (found == nullptr) Raise(disp::kMemberNotFound, u"Член группы не найден");
  const Member m = found->member;

  // The one property. Every kind other than PropertyPut reads it, so a plain method call with no
  // arguments also returns the folder.
  if (m == Member::PrintTiffFolder) {
    if (kind == InvokeKind::PropertyPut) {
      CheckCount(args, 1, 1);
      PrintTiffFolder(TextArg(args[0]));
      return {};
    }
    CheckCount(args, 0, 0);
    return PrintTiffFolder();
  }
  // The remaining members are methods, so reading or assigning one as a property is answered as if
  // it did not exist.
  if (kind != InvokeKind::Method) Raise(disp::kMemberNotFound, u"Член группы не найден");

  const bool for1C = m == Member::GetPrintTiffParam1C || m == Member::SetPrintTiffParam1C;
  // Declared outside the switch cases so that text converted by DataArg lives until Request has
  // returned.
  std::u16string converted;
  switch (m) {
    case Member::GetPrintTiffParam:
    case Member::GetPrintTiffParam1C:
      CheckCount(args, 1, 1);
      return GetParameter(parameters_, TextArg(args[0]), for1C);
    case Member::SetPrintTiffParam:
    case Member::SetPrintTiffParam1C:
      CheckCount(args, 2, 2);
      SetParameter(parameters_, TextArg(args[0]), args[1], for1C);
      return {};
    case Member::PrintFile:
    case Member::PrintFile1C:
    case Member::PrintData:
    case Member::PrintData1C: {
      // Data, page list, printer and progress are required; a fifth argument is the report.
      CheckCount(args, 4, 5);
      const std::u16string& data = DataArg(args[0], converted);
      const std::u16string pages = TextArg(args[1]), printer = TextArg(args[2]);
      // Arguments are all coerced before Request is entered, so one of the wrong type raises its
      // error without starting a request.
      Request(m, data, pages, printer, LongArg(args[3]), 1, ReportArg(args, 4));
      return {};
    }
    default: {  // the preview methods; the third edition's take bolAllowPrint
      // Count of required arguments, and also the index of the optional report. Three arguments
      // thus mean data, window and report in the first two editions, but data, window and
      // bolAllowPrint in the third.
      const size_t fixed = edition_ == 3 ? 3 : 2;
      CheckCount(args, fixed, fixed + 1);
      const std::u16string& data = DataArg(args[0], converted);
      const int32_t window = LongArg(args[1]);
      const int32_t allowPrint = edition_ == 3 ? LongArg(args[2]) : 1;
      // Goes straight to Request because the preview methods are declared in the derived classes
      // with differing signatures, out of reach of this base class.
      Request(m, data, kNone, kNone, window, allowPrint, ReportArg(args, fixed));
      return {};
    }
  }
}

std::unique_ptr<KAVRINPrintBase> CreateObject(std::u16string_view progId) {
  // The bare stem and the first class identifier both name the first edition.
  if (SameName(progId, kProgIdStem) || SameName(progId, kClassIds[0]))
    return std::make_unique<KAVRINPrint>();
  if (SameName(progId, kClassIds[1])) return std::make_unique<KAVRINPrint2>();
  if (SameName(progId, kClassIds[2])) return std::make_unique<KAVRINPrint3>();
  // The length test admits exactly one character after the 21-character stem, and it also keeps
  // substr and back within the text. "KAVRINPrt.KAVRINPrint1" gets this far but matches neither
  // digit, so the result is null.
  if (progId.size() == kProgIdStem.size() + 1 &&
      SameName(progId.substr(0, kProgIdStem.size()), kProgIdStem)) {
    if (progId.back() == u'2') return std::make_unique<KAVRINPrint2>();
    if (progId.back() == u'3') return std::make_unique<KAVRINPrint3>();
  }
  return nullptr;
}

}  // namespace kavrinprt::automation
