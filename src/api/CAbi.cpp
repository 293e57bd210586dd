// The C interface over the public objects.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "api/KAVRINPrint.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "format23/ActiveXObjects.h"
#include "kavrinprt.h"

struct kavrinprt_object {
  std::unique_ptr<kavrinprt::KAVRINPrintBase> object;
};

namespace {

using kavrinprt::FromUtf8;
using kavrinprt::KavrinError;

constexpr int32_t kClassString = static_cast<int32_t>(0x800401F3u);
constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80070057u);

thread_local int32_t t_errorNumber = 0;
thread_local std::string t_errorText;

char* Copy(std::string_view text) {
  char* p = static_cast<char*>(std::malloc(text.size() + 1));
  if (p == nullptr) throw std::bad_alloc();
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = '\0';
  return p;
}

std::u16string Text(const char* s) {
  return s ? FromUtf8(s) : std::u16string();
}

// Runs one call: the thread's error state is cleared, a failure becomes its number and text.
template <class Work>
int32_t Call(Work&& work) noexcept {
  t_errorNumber = 0;
  t_errorText.clear();
  try {
    work();
    return 0;
  } catch (...) {
    try {
      KavrinError e = kavrinprt::CurrentFailure();
      t_errorNumber = e.Number();
      t_errorText = e.what();
    } catch (...) {
      t_errorNumber = 7;
      t_errorText.clear();
    }
    return t_errorNumber;
  }
}

kavrinprt::KAVRINPrintBase& Object(kavrinprt_object* object) {
  if (object == nullptr || !object->object) kavrinprt::Raise(kInvalidArgument, u"Нет объекта");
  return *object->object;
}

// The caller's validation report for one call: a document made from report_in, handed to the
// method, and written back to report_out after the call, also after a failure.
class ReportArgument {
 public:
  ReportArgument(const char* in, char** out) : out_(out) {
    if (out_ == nullptr) return;
    *out_ = nullptr;
    document_ = kavrinprt::CreateXmlDocument();
    if (in != nullptr && *in != '\0' && !document_->LoadXmlUtf8(in))
      kavrinprt::Raise(kInvalidArgument,
                       u"Неверный XML-текст протокола проверки: " + document_->ParseError());
  }
  kavrinprt::XmlDocument* Document() const { return document_.get(); }
  void WriteBack() {
    if (out_ == nullptr || document_->Empty()) return;
    *out_ = Copy(kavrinprt::Utf8Xml(*document_));
  }

 private:
  char** out_;
  std::unique_ptr<kavrinprt::XmlDocument> document_;
};

template <class Method>
int32_t CallWithReport(const char* reportIn, char** reportOut, Method&& method) {
  std::unique_ptr<ReportArgument> report;
  int32_t rc = Call([&] {
    report = std::make_unique<ReportArgument>(reportIn, reportOut);
    method(report->Document());
  });
  if (report) {
    int32_t number = t_errorNumber;
    std::string text = t_errorText;
    int32_t written = Call([&] { report->WriteBack(); });
    if (rc != 0 || written != 0) {  // the method's own failure comes first
      if (rc != 0) {
        t_errorNumber = number;
        t_errorText = text;
      }
      return rc != 0 ? rc : written;
    }
  }
  return rc;
}

}  // namespace

extern "C" {

kavrinprt_object* kavrinprt_create(const char* prog_id) {
  kavrinprt_object* result = nullptr;
  Call([&] {
    auto object = kavrinprt::CreateObject(Text(prog_id));
    if (!object) kavrinprt::Raise(kClassString, u"Недопустимая строка с именем класса");
    result = new kavrinprt_object{std::move(object)};
  });
  return result;
}

void kavrinprt_release(kavrinprt_object* object) {
  delete object;
}

void kavrinprt_free(void* text) {
  std::free(text);
}

int32_t kavrinprt_error_number(void) {
  return t_errorNumber;
}

const char* kavrinprt_error_text(void) {
  return t_errorText.c_str();
}

int32_t kavrinprt_get_print_tiff_folder(const kavrinprt_object* object, char** value) {
  return Call([&] {
    if (value == nullptr) kavrinprt::Raise(kInvalidArgument, u"Нет места для значения");
    *value = nullptr;
    *value =
        Copy(kavrinprt::ToUtf8(Object(const_cast<kavrinprt_object*>(object)).PrintTiffFolder()));
  });
}

int32_t kavrinprt_put_print_tiff_folder(kavrinprt_object* object, const char* value) {
  return Call([&] { Object(object).PrintTiffFolder(Text(value)); });
}

int32_t kavrinprt_get_param(kavrinprt_object* object, const char* name, int for_1c, char** value) {
  return Call([&] {
    if (value == nullptr) kavrinprt::Raise(kInvalidArgument, u"Нет места для значения");
    *value = nullptr;
    kavrinprt::KAVRINPrintBase& o = Object(object);
    const std::u16string n = Text(name);
    kavrinprt::Variant v = for_1c ? o.GetPrintTiffParam1C(n) : o.GetPrintTiffParam(n);
    if (!v.IsEmpty()) *value = Copy(kavrinprt::ToUtf8(v.ToText()));
  });
}

namespace {
int32_t SetParam(kavrinprt_object* object, const char* name, const kavrinprt::Variant& value,
                 int for_1c) {
  return Call([&] {
    kavrinprt::KAVRINPrintBase& o = Object(object);
    for_1c ? o.SetPrintTiffParam1C(Text(name), value) : o.SetPrintTiffParam(Text(name), value);
  });
}
}  // namespace

int32_t kavrinprt_set_param_text(kavrinprt_object* object, const char* name, const char* value,
                                 int for_1c) {
  return SetParam(object, name, value ? kavrinprt::Variant(Text(value)) : kavrinprt::Variant(),
                  for_1c);
}

int32_t kavrinprt_set_param_long(kavrinprt_object* object, const char* name, int32_t value,
                                 int for_1c) {
  return SetParam(object, name, kavrinprt::Variant(value), for_1c);
}

namespace {
int32_t Print(kavrinprt_object* object, const char* data, bool dataText, const char* pages,
              const char* printer, int32_t show_progress, int for_1c, const char* report_in,
              char** report_out) {
  return CallWithReport(report_in, report_out, [&](kavrinprt::XmlDocument* report) {
    kavrinprt::KAVRINPrintBase& o = Object(object);
    const std::u16string d = Text(data), p = Text(pages), n = Text(printer);
    if (dataText)
      for_1c ? o.PrintData1C(d, p, n, show_progress, report)
             : o.PrintData(d, p, n, show_progress, report);
    else
      for_1c ? o.PrintFile1C(d, p, n, show_progress, report)
             : o.PrintFile(d, p, n, show_progress, report);
  });
}
}  // namespace

int32_t kavrinprt_print_file(kavrinprt_object* object, const char* file, const char* pages,
                             const char* printer, int32_t show_progress, int for_1c,
                             const char* report_in, char** report_out) {
  return Print(object, file, false, pages, printer, show_progress, for_1c, report_in, report_out);
}

int32_t kavrinprt_print_data(kavrinprt_object* object, const char* data, const char* pages,
                             const char* printer, int32_t show_progress, int for_1c,
                             const char* report_in, char** report_out) {
  return Print(object, data, true, pages, printer, show_progress, for_1c, report_in, report_out);
}

namespace {
// The preview methods through late binding, which knows each edition's argument list.
int32_t Preview(kavrinprt_object* object, const char* data, bool dataText, int32_t hwnd_parent,
                int32_t allow_print, int for_1c, const char* report_in, char** report_out) {
  return CallWithReport(report_in, report_out, [&](kavrinprt::XmlDocument* report) {
    kavrinprt::KAVRINPrintBase& o = Object(object);
    using kavrinprt::Member;
    const Member m = dataText ? (for_1c ? Member::PreviewData1C : Member::PreviewData)
                              : (for_1c ? Member::PreviewFile1C : Member::PreviewFile);
    std::u16string text = Text(data);
    std::vector<kavrinprt::Variant> args{kavrinprt::Variant::ByRef(text),
                                         kavrinprt::Variant(hwnd_parent)};
    if (o.Edition() == 3) args.emplace_back(allow_print);
    // The report document stays owned by the report argument: hand it over without deleting.
    if (report) args.emplace_back(std::shared_ptr<kavrinprt::XmlDocument>(report, [](auto*) {}));
    o.Invoke(o.DispIdOf(m), kavrinprt::InvokeKind::Method, args);
  });
}
}  // namespace

int32_t kavrinprt_preview_file(kavrinprt_object* object, const char* file, int32_t hwnd_parent,
                               int32_t allow_print, int for_1c, const char* report_in,
                               char** report_out) {
  return Preview(object, file, false, hwnd_parent, allow_print, for_1c, report_in, report_out);
}

int32_t kavrinprt_preview_data(kavrinprt_object* object, const char* data, int32_t hwnd_parent,
                               int32_t allow_print, int for_1c, const char* report_in,
                               char** report_out) {
  return Preview(object, data, true, hwnd_parent, allow_print, for_1c, report_in, report_out);
}

int32_t kavrinprt_get_dispid(const kavrinprt_object* object, const char* name, int32_t* dispid) {
  return Call([&] {
    if (dispid == nullptr) kavrinprt::Raise(kInvalidArgument, u"Нет места для значения");
    *dispid = Object(const_cast<kavrinprt_object*>(object)).GetIDOfName(Text(name));
  });
}

}  // extern "C"
