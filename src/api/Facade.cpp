// The C++ facade (include/kavrinprt/) over the C interface: each object holds a C object,
// every failure becomes kavrinprt::Error. It sees none of the component's inner headers, so
// that its names and the inner ones of the same names stay apart.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "kavrinprt.h"
#include "kavrinprt/KAVRINPrint.h"

namespace kavrinprt {

// ---- Error

struct Error::Impl {
  int32_t number;
  std::string description;
};

// The state is shared and const, so copying an Error only raises a reference count and cannot
// throw, as is needed for an object that may be copied while it is being thrown.
Error::Error(int32_t number, std::string description)
    : impl_(std::make_shared<const Impl>(Impl{number, std::move(description)})) {}
Error::Error(const Error& other) noexcept = default;
Error& Error::operator=(const Error& other) noexcept = default;
Error::~Error() = default;
int32_t Error::Number() const noexcept {
  return impl_->number;
}
const std::string& Error::Description() const noexcept {
  return impl_->description;
}
const char* Error::what() const noexcept {
  return impl_->description.c_str();
}

namespace {

constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80070057u);

// Throws the failure the calling thread's last C call left.
void Check(int32_t status) {
  // status only says whether the call failed; number and text come from the thread's error state.
  // Check must therefore run on the calling thread before another C call replaces that state.
  if (status != 0) throw Error(kavrinprt_error_number(), kavrinprt_error_text());
}

// A NUL-terminated copy of an argument; an inner NUL would cut the text short unseen.
std::string Arg(std::string_view text, const char* name) {
  // The C functions read up to the first NUL: a five-character argument with one in third place
  // would arrive as two characters. The copy is needed too, since a string_view need not end in
  // NUL.
  if (text.find('\0') != std::string_view::npos)
    throw Error(kInvalidArgument,
                std::string("Аргумент ") + name + " содержит нулевой символ");
  return std::string(text);
}

// Takes a string the component allocated.
std::string Take(char* text) {
  // Null, which the C side uses for no value, becomes an empty string. The text is released with
  // the component's own free, as the allocation was made there.
  if (text == nullptr) return {};
  std::string copy(text);
  kavrinprt_free(text);
  return copy;
}

}  // namespace

// ---- Variant

struct Variant::Impl {
  // Fields outside the current type keep these defaults: number is 0 for a Text, text is empty for
  // an Integer. operator== compares all three fields and relies on it.
  Type type = Type::Empty;
  int32_t number = 0;
  std::string text;
};

// impl_ is allocated in every constructor, even for the empty value, so the other methods
// dereference it without a check.
Variant::Variant() : impl_(std::make_unique<Impl>()) {}
Variant::Variant(int32_t value) : impl_(std::make_unique<Impl>(Impl{Type::Integer, value, {}})) {}
Variant::Variant(std::string_view text)
    : impl_(std::make_unique<Impl>(Impl{Type::Text, 0, std::string(text)})) {}
Variant::Variant(const std::string& text) : Variant(std::string_view(text)) {}
// Null becomes Empty, whereas an empty string becomes a Text of length 0; the two differ in
// comparison and in SetParam.
Variant::Variant(const char* text)
    : impl_(text ? std::make_unique<Impl>(Impl{Type::Text, 0, text}) : std::make_unique<Impl>()) {}
Variant::Variant(const Variant& other) : impl_(std::make_unique<Impl>(*other.impl_)) {}
// The source receives the new Impl through the swap, so it becomes Empty and stays usable instead
// of holding a null pointer.
Variant::Variant(Variant&& other) noexcept : impl_(std::make_unique<Impl>()) {
  std::swap(impl_, other.impl_);
}
Variant& Variant::operator=(const Variant& other) {
  *impl_ = *other.impl_;
  return *this;
}
// A swap, not a reset: the source ends up with this object's former value.
Variant& Variant::operator=(Variant&& other) noexcept {
  std::swap(impl_, other.impl_);
  return *this;
}
Variant::~Variant() = default;
Variant::Type Variant::type() const noexcept {
  return impl_->type;
}
bool Variant::IsEmpty() const noexcept {
  return impl_->type == Type::Empty;
}
// No conversion takes place: the Text "12" gives 0, just like Empty.
int32_t Variant::ToInteger() const noexcept {
  return impl_->type == Type::Integer ? impl_->number : 0;
}
std::string Variant::ToText() const {
  switch (impl_->type) {
    case Type::Integer:
      return std::to_string(impl_->number);
    case Type::Text:
      return impl_->text;
    default:
      return {};
  }
}
// The type is part of the value, so the Integer 5 and the Text "5" are different although ToText
// gives the same for both.
bool Variant::operator==(const Variant& other) const noexcept {
  return impl_->type == other.impl_->type && impl_->number == other.impl_->number &&
         impl_->text == other.impl_->text;
}

// ---- ValidationReport

struct ValidationReport::Impl {
  std::string xml;
};

// Follows the same scheme as Variant: impl_ is never null, move construction leaves the source
// empty, and move assignment swaps the two contents.
ValidationReport::ValidationReport() : impl_(std::make_unique<Impl>()) {}
ValidationReport::ValidationReport(std::string_view xml)
    : impl_(std::make_unique<Impl>(Impl{std::string(xml)})) {}
ValidationReport::ValidationReport(const ValidationReport& other)
    : impl_(std::make_unique<Impl>(*other.impl_)) {}
ValidationReport::ValidationReport(ValidationReport&& other) noexcept
    : impl_(std::make_unique<Impl>()) {
  std::swap(impl_, other.impl_);
}
ValidationReport& ValidationReport::operator=(const ValidationReport& other) {
  *impl_ = *other.impl_;
  return *this;
}
ValidationReport& ValidationReport::operator=(ValidationReport&& other) noexcept {
  std::swap(impl_, other.impl_);
  return *this;
}
ValidationReport::~ValidationReport() = default;
bool ValidationReport::IsEmpty() const noexcept {
  return impl_->xml.empty();
}
const std::string& ValidationReport::Xml() const noexcept {
  return impl_->xml;
}
void ValidationReport::SetXml(std::string_view xml) {
  impl_->xml.assign(xml);
}
void ValidationReport::Clear() noexcept {
  impl_->xml.clear();
}

namespace {
// Walks a sibling list, visiting each node before its children, which yields document order. An
// Error nested in another is listed as well, and the outer text includes the inner one: an Error
// holding "a" and an inner Error holding "b" gives "ab", then "b".
void CollectFindings(xmlNodePtr node, std::vector<std::string>& out) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (xmlStrcmp(node->name, BAD_CAST "Error") == 0) {
      xmlChar* text = xmlNodeGetContent(node);
      out.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
      xmlFree(text);
    }
    CollectFindings(node->children, out);
  }
}
}  // namespace

std::vector<std::string> ValidationReport::Findings() const {
  std::vector<std::string> findings;
  // An empty text means no findings; the parser would treat it as malformed.
  if (impl_->xml.empty()) return findings;
  // The text is taken as UTF-8 whatever its declaration says. The flags forbid network access and
  // stop libxml2 from printing its messages to stderr, since the exception below reports the
  // failure.
  xmlDocPtr doc = xmlReadMemory(impl_->xml.data(), static_cast<int>(impl_->xml.size()), nullptr,
                                "UTF-8", XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) throw Error(kInvalidArgument, "Неверный XML-текст протокола проверки");
  CollectFindings(xmlDocGetRootElement(doc), findings);
  xmlFreeDoc(doc);
  return findings;
}

// ---- the objects

struct KAVRINPrintBase::Impl {
  // Owned, and released by the destructor. It is null in a moved-from object or after a failed
  // creation; the C side answers calls on a null handle with the bad-argument error.
  kavrinprt_object* object = nullptr;
  int edition = 0;
  std::string progId;
  ~Impl() { kavrinprt_release(object); }
};

namespace {

// One call with a report: the report's text goes in and comes back (also after a failure).
template <class Call>
void WithReport(ValidationReport* report, Call&& call) {
  // Without a report both pointers passed on are null, which tells the C side to make no document.
  // The string in is a local copy whose buffer stays valid for the whole call.
  char* out = nullptr;
  const std::string in = report ? report->Xml() : std::string();
  const int32_t status = call(report ? in.c_str() : nullptr, report ? &out : nullptr);
  if (report) {
    // The report is stored before the exception is thrown, so a caller who catches 0x80040014 has
    // the findings in it. If the C side returns no text, Take gives an empty string and the
    // report's former content is gone.
    const int32_t number = kavrinprt_error_number();
    const std::string text = kavrinprt_error_text();
    report->SetXml(Take(out));
    if (status != 0) throw Error(number, text);
    return;
  }
  Check(status);
}

}  // namespace

// The handle is created first; a null one makes Check throw with the reason, and the already built
// impl_ is then destroyed without a handle.
KAVRINPrintBase::KAVRINPrintBase(const char* progId) : impl_(std::make_unique<Impl>()) {
  impl_->object = kavrinprt_create(progId);
  if (impl_->object == nullptr) Check(kavrinprt_error_number());
  impl_->progId = progId;
  // The last character of the name decides the edition: KAVRINPrt.KAVRINPrint2 gives 2, while
  // KAVRINPrt.KAVRINPrint ends in t and gives 1. The name must not be empty, as back() needs a
  // character.
  const char last = impl_->progId.back();
  impl_->edition = last == '2' ? 2 : last == '3' ? 3 : 1;
}
KAVRINPrintBase::KAVRINPrintBase(KAVRINPrintBase&& other) noexcept
    : impl_(std::make_unique<Impl>()) {
  std::swap(impl_, other.impl_);
}
// The handles change places, so this object's former C object is not released here but passes to
// the source.
KAVRINPrintBase& KAVRINPrintBase::operator=(KAVRINPrintBase&& other) noexcept {
  std::swap(impl_, other.impl_);
  return *this;
}
KAVRINPrintBase::~KAVRINPrintBase() = default;

int KAVRINPrintBase::Edition() const noexcept {
  return impl_->edition;
}

std::string KAVRINPrintBase::ProgId() const {
  return impl_->progId;
}

std::string KAVRINPrintBase::PrintTiffFolder() const {
  char* value = nullptr;
  Check(kavrinprt_get_print_tiff_folder(impl_->object, &value));
  return Take(value);
}
void KAVRINPrintBase::PrintTiffFolder(std::string_view folder) {
  Check(kavrinprt_put_print_tiff_folder(impl_->object, Arg(folder, "folder").c_str()));
}

namespace {
// The C side hands over text only, so a parameter with a value comes back as a Text: the number 5
// arrives as the Text "5", which does not equal Variant(5). Null means Empty.
Variant GetParam(kavrinprt_object* object, std::string_view name, int for1C) {
  char* value = nullptr;
  Check(kavrinprt_get_param(object, Arg(name, "name").c_str(), for1C, &value));
  if (value == nullptr) return {};
  return Variant(std::string_view(Take(value)));
}
void SetParam(kavrinprt_object* object, std::string_view name, const Variant& value, int for1C) {
  const std::string n = Arg(name, "name");
  switch (value.type()) {
    case Variant::Type::Integer:
      Check(kavrinprt_set_param_long(object, n.c_str(), value.ToInteger(), for1C));
      break;
    case Variant::Type::Text:
      Check(kavrinprt_set_param_text(object, n.c_str(), Arg(value.ToText(), "value").c_str(),
                                     for1C));
      break;
    default:
      // Null text stands for Empty, which keeps it apart from a Text of length 0, sent as an empty
      // string.
      Check(kavrinprt_set_param_text(object, n.c_str(), nullptr, for1C));
      break;
  }
}
}  // namespace

Variant KAVRINPrintBase::GetPrintTiffParam(std::string_view name) const {
  return GetParam(impl_->object, name, 0);
}
Variant KAVRINPrintBase::GetPrintTiffParam1C(std::string_view name) const {
  return GetParam(impl_->object, name, 1);
}
void KAVRINPrintBase::SetPrintTiffParam(std::string_view name, const Variant& value) {
  SetParam(impl_->object, name, value, 0);
}
void KAVRINPrintBase::SetPrintTiffParam1C(std::string_view name, const Variant& value) {
  SetParam(impl_->object, name, value, 1);
}

namespace {
// The arguments are checked for NUL before WithReport runs, so such an error leaves the report as
// it was. The copies are locals here because the lambda passes their pointers to the C call.
void Print(kavrinprt_object* object, bool data, int for1C, std::string_view text,
           std::string_view pages, std::string_view printer, int32_t showProgress,
           ValidationReport* report) {
  const std::string t = Arg(text, data ? "data" : "file"), p = Arg(pages, "pages"),
                    n = Arg(printer, "printer");
  WithReport(report, [&](const char* in, char** out) {
    return data ? kavrinprt_print_data(object, t.c_str(), p.c_str(), n.c_str(), showProgress,
                                       for1C, in, out)
                : kavrinprt_print_file(object, t.c_str(), p.c_str(), n.c_str(), showProgress,
                                       for1C, in, out);
  });
}
// Mind the order: this function takes the target before the pages, the C functions the pages
// before the target. All of them are strings, so the compiler would not notice a swap.
void Render(kavrinprt_object* object, bool data, int for1C, std::string_view text,
            std::string_view target, std::string_view pages, ValidationReport* report) {
  const std::string t = Arg(text, data ? "data" : "file"), p = Arg(pages, "pages"),
                    g = Arg(target, "target");
  WithReport(report, [&](const char* in, char** out) {
    return data ? kavrinprt_render_data(object, t.c_str(), p.c_str(), g.c_str(), for1C, in, out)
                : kavrinprt_render_file(object, t.c_str(), p.c_str(), g.c_str(), for1C, in, out);
  });
}
std::vector<unsigned char> RenderToMemory(kavrinprt_object* object, int for1C,
                                          std::string_view text, bool isFile,
                                          std::string_view pages, std::string_view format,
                                          ValidationReport* report) {
  const std::string t = Arg(text, isFile ? "file" : "data"), p = Arg(pages, "pages"),
                    f = Arg(format, "format");
  unsigned char* bytes = nullptr;
  size_t size = 0;
  WithReport(report, [&](const char* in, char** out) {
    return kavrinprt_render_to_memory(object, t.c_str(), isFile ? 1 : 0, p.c_str(), f.c_str(),
                                      &bytes, &size, for1C, in, out);
  });
  // Copied before the buffer is released. An empty rendering has size 0 and gives an empty vector;
  // its buffer still has to be freed.
  std::vector<unsigned char> result(bytes, bytes + size);
  kavrinprt_free(bytes);
  return result;
}
}  // namespace

void KAVRINPrintBase::PrintFile(std::string_view file, std::string_view pages,
                                std::string_view printer, int32_t showProgress,
                                ValidationReport* report) {
  // The first flag tells data from a file, the second selects the 1C form. The public print and
  // render methods below differ from one another in these two values.
  Print(impl_->object, false, 0, file, pages, printer, showProgress, report);
}
void KAVRINPrintBase::PrintFile1C(std::string_view file, std::string_view pages,
                                  std::string_view printer, int32_t showProgress,
                                  ValidationReport* report) {
  Print(impl_->object, false, 1, file, pages, printer, showProgress, report);
}
void KAVRINPrintBase::PrintData(std::string_view data, std::string_view pages,
                                std::string_view printer, int32_t showProgress,
                                ValidationReport* report) {
  Print(impl_->object, true, 0, data, pages, printer, showProgress, report);
}
void KAVRINPrintBase::PrintData1C(std::string_view data, std::string_view pages,
                                  std::string_view printer, int32_t showProgress,
                                  ValidationReport* report) {
  Print(impl_->object, true, 1, data, pages, printer, showProgress, report);
}

void KAVRINPrintBase::RenderFile(std::string_view file, std::string_view target,
                                 std::string_view pages, ValidationReport* report) {
  Render(impl_->object, false, 0, file, target, pages, report);
}
void KAVRINPrintBase::RenderFile1C(std::string_view file, std::string_view target,
                                   std::string_view pages, ValidationReport* report) {
  Render(impl_->object, false, 1, file, target, pages, report);
}
void KAVRINPrintBase::RenderData(std::string_view data, std::string_view target,
                                 std::string_view pages, ValidationReport* report) {
  Render(impl_->object, true, 0, data, target, pages, report);
}
void KAVRINPrintBase::RenderData1C(std::string_view data, std::string_view target,
                                   std::string_view pages, ValidationReport* report) {
  Render(impl_->object, true, 1, data, target, pages, report);
}
std::vector<unsigned char> KAVRINPrintBase::RenderToMemory(std::string_view dataOrFile,
                                                           bool isFile, std::string_view pages,
                                                           std::string_view format,
                                                           ValidationReport* report) {
  // Qualified because inside the class the plain name finds this member function and hides the
  // free one that takes the handle.
  return kavrinprt::RenderToMemory(impl_->object, 0, dataOrFile, isFile, pages, format, report);
}
std::vector<unsigned char> KAVRINPrintBase::RenderToMemory1C(std::string_view dataOrFile,
                                                             bool isFile, std::string_view pages,
                                                             std::string_view format,
                                                             ValidationReport* report) {
  return kavrinprt::RenderToMemory(impl_->object, 1, dataOrFile, isFile, pages, format, report);
}

// Serves the preview methods of all editions. allowPrint is passed down in every case; the C side
// uses it only when the object's edition is 3.
void KAVRINPrintBase::Preview(bool data, bool for1C, std::string_view text, int32_t hWndParent,
                              int32_t allowPrint, ValidationReport* report) {
  const std::string t = Arg(text, data ? "data" : "file");
  WithReport(report, [&](const char* in, char** out) {
    return data ? kavrinprt_preview_data(impl_->object, t.c_str(), hWndParent, allowPrint,
                                         for1C ? 1 : 0, in, out)
                : kavrinprt_preview_file(impl_->object, t.c_str(), hWndParent, allowPrint,
                                         for1C ? 1 : 0, in, out);
  });
}

void KAVRINPrintPreview12::PreviewFile(std::string_view file, int32_t hWndParent,
                                       ValidationReport* report) {
  // The signatures of this class have no allowPrint, so a constant 1 fills the place; the C side
  // leaves it out of the argument list for editions other than 3.
  Preview(false, false, file, hWndParent, 1, report);
}
void KAVRINPrintPreview12::PreviewFile1C(std::string_view file, int32_t hWndParent,
                                         ValidationReport* report) {
  Preview(false, true, file, hWndParent, 1, report);
}
void KAVRINPrintPreview12::PreviewData(std::string_view data, int32_t hWndParent,
                                       ValidationReport* report) {
  Preview(true, false, data, hWndParent, 1, report);
}
void KAVRINPrintPreview12::PreviewData1C(std::string_view data, int32_t hWndParent,
                                         ValidationReport* report) {
  Preview(true, true, data, hWndParent, 1, report);
}

// The name given here must end in the digit of the edition, or in no digit for the first, because
// the base constructor reads the edition from it.
KAVRINPrint::KAVRINPrint() : KAVRINPrintPreview12("KAVRINPrt.KAVRINPrint") {}
KAVRINPrint2::KAVRINPrint2() : KAVRINPrintPreview12("KAVRINPrt.KAVRINPrint2") {}
KAVRINPrint3::KAVRINPrint3() : KAVRINPrintBase("KAVRINPrt.KAVRINPrint3") {}

void KAVRINPrint3::PreviewFile(std::string_view file, int32_t hWndParent, int32_t allowPrint,
                               ValidationReport* report) {
  // Here the caller's allowPrint is passed on, since edition 3 takes it as an argument of the
  // method.
  Preview(false, false, file, hWndParent, allowPrint, report);
}
void KAVRINPrint3::PreviewFile1C(std::string_view file, int32_t hWndParent, int32_t allowPrint,
                                 ValidationReport* report) {
  Preview(false, true, file, hWndParent, allowPrint, report);
}
void KAVRINPrint3::PreviewData(std::string_view data, int32_t hWndParent, int32_t allowPrint,
                               ValidationReport* report) {
  Preview(true, false, data, hWndParent, allowPrint, report);
}
void KAVRINPrint3::PreviewData1C(std::string_view data, int32_t hWndParent, int32_t allowPrint,
                                 ValidationReport* report) {
  Preview(true, true, data, hWndParent, allowPrint, report);
}

}  // namespace kavrinprt
