// The C interface over the public objects. No exception leaves a function of it: every call
// runs under Call(), which turns any failure into the thread's error number and text.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "api/KAVRINPrint.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "format23/ActiveXObjects.h"
#include "kavrinprt.h"

// The opaque handle of the C interface; it owns its object, so deleting the handle destroys both.
struct kavrinprt_object {
  std::unique_ptr<kavrinprt::KAVRINPrintBase> object;
};

namespace kavrinprt {
namespace {

constexpr int32_t kClassString = static_cast<int32_t>(0x800401F3u);
constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80070057u);
constexpr int32_t kOutOfMemory = 7;

// Each thread has its own error state. It describes the last call made under Call() on that thread
// and stays until the next one clears it.
thread_local int32_t t_errorNumber = 0;
thread_local std::string t_errorText;

// Allocated with malloc because the caller hands the text back to kavrinprt_free, which uses free.
// It throws when memory runs out, so it belongs inside Call().
char* Copy(std::string_view text) {
  char* p = static_cast<char*>(std::malloc(text.size() + 1));
  if (p == nullptr) throw std::bad_alloc();
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = '\0';
  return p;
}

// The text of a string argument (NULL: empty); text that is not UTF-8 is refused with the
// argument's name instead of being printed with replacement characters.
std::u16string Text(const char* s, const char16_t* argument) {
  if (s == nullptr) return {};
  const std::string_view bytes(s);
  if (!IsUtf8(bytes))
    Raise(kInvalidArgument,
          u"Аргумент " + std::u16string(argument) + u" - не текст в кодировке UTF-8");
  return FromUtf8(bytes);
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
    // Building the error can itself throw, for instance when its text needs memory. Call() is
    // noexcept, so an exception escaping here would end the process; the fallback is number 7
    // without a text.
    try {
      KavrinError e = CurrentFailure();
      t_errorNumber = e.Number();
      t_errorText = e.what();
    } catch (...) {
      t_errorNumber = kOutOfMemory;
      t_errorText.clear();
    }
    return t_errorNumber;
  }
}

// Turns a null or emptied handle into an ordinary error. It throws, so it may be used only inside
// Call().
KAVRINPrintBase& Object(kavrinprt_object* object) {
  if (object == nullptr || !object->object) Raise(kInvalidArgument, u"Нет объекта");
  return *object->object;
}

// The caller's validation report for one call: a document made from report_in, handed to the
// method, and written back to report_out after the call, also after a failure.
class ReportArgument {
 public:
  // A null out means that the caller wants no report: no document is made, Document() gives null
  // and in is not looked at. Otherwise *out_ is cleared first, so that it is null when a check
  // below throws.
  ReportArgument(const char* in, char** out) : out_(out) {
    if (out_ == nullptr) return;
    *out_ = nullptr;
    document_ = CreateXmlDocument();
    if (in != nullptr && !IsUtf8(in))
      Raise(kInvalidArgument, u"Аргумент report_in - не текст в кодировке UTF-8");
    // An empty string counts as no earlier report, not as malformed XML.
    if (in != nullptr && *in != '\0' && !document_->LoadXmlUtf8(in))
      Raise(kInvalidArgument, u"Неверный XML-текст протокола проверки: " + document_->ParseError());
  }
  XmlDocument* Document() const { return document_.get(); }
  void WriteBack() {
    // Testing out_ first also guards document_, which is not created when out_ is null. An empty
    // document leaves the caller's pointer null.
    if (out_ == nullptr || document_->Empty()) return;
    *out_ = Copy(Utf8Xml(*document_));
  }

 private:
  char** out_;
  std::unique_ptr<XmlDocument> document_;
};

// Runs the method and the write-back as two separate calls, so that the findings reach the caller
// even when the method failed; a failed check is the very case in which they matter.
template <class Method>
int32_t CallWithReport(const char* reportIn, char** reportOut, Method&& method) {
  std::unique_ptr<ReportArgument> report;
  // The report is made inside Call() so that a bad report_in becomes an error number too. In that
  // case report stays null, the method does not run and nothing is written back.
  int32_t rc = Call([&] {
    report = std::make_unique<ReportArgument>(reportIn, reportOut);
    method(report->Document());
  });
  if (report) {
    // The second Call() resets the thread's error state, so the first result is kept aside. If the
    // method failed with 0x80040014 and the write-back succeeded, the state would read 0 without
    // these copies.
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

// A number takes precedence over text; with neither, the parameter is set to the empty Variant. An
// empty but non-null text is still a text value.
int32_t SetParam(kavrinprt_object* object, const char* name, const char* text,
                 const Variant* number, int for_1c) {
  return Call([&] {
    KAVRINPrintBase& o = Object(object);
    const std::u16string n = Text(name, u"name");
    const Variant value = number ? *number : text ? Variant(Text(text, u"value")) : Variant();
    for_1c ? o.SetPrintTiffParam1C(n, value) : o.SetPrintTiffParam(n, value);
  });
}

// The arguments are converted before the method is chosen, so a bad one is reported under the name
// it has in the C interface, data or file, and nothing is printed.
int32_t Print(kavrinprt_object* object, const char* data, bool dataText, const char* pages,
              const char* printer, int32_t show_progress, int for_1c, const char* report_in,
              char** report_out) {
  return CallWithReport(report_in, report_out, [&](XmlDocument* report) {
    KAVRINPrintBase& o = Object(object);
    const std::u16string d = Text(data, dataText ? u"data" : u"file"),
                         p = Text(pages, u"pages"), n = Text(printer, u"printer");
    if (dataText)
      for_1c ? o.PrintData1C(d, p, n, show_progress, report)
             : o.PrintData(d, p, n, show_progress, report);
    else
      for_1c ? o.PrintFile1C(d, p, n, show_progress, report)
             : o.PrintFile(d, p, n, show_progress, report);
  });
}

// The preview methods through late binding, which knows each edition's argument list.
int32_t Preview(kavrinprt_object* object, const char* data, bool dataText, int32_t hwnd_parent,
                int32_t allow_print, int for_1c, const char* report_in, char** report_out) {
  return CallWithReport(report_in, report_out, [&](XmlDocument* report) {
    KAVRINPrintBase& o = Object(object);
    const Member m = dataText ? (for_1c ? Member::PreviewData1C : Member::PreviewData)
                              : (for_1c ? Member::PreviewFile1C : Member::PreviewFile);
    // Handed over by reference below, so it must be a local that lives until Invoke returns.
    std::u16string text = Text(data, dataText ? u"data" : u"file");
    std::vector<Variant> args{Variant::ByRef(text), Variant(hwnd_parent)};
    // The arguments go by position: text, parent window, then allow_print for edition 3 alone,
    // then the report if there is one. For other editions allow_print is dropped.
    if (o.Edition() == 3) args.emplace_back(allow_print);
    // The report document stays owned by the report argument: hand it over without deleting.
    if (report) args.emplace_back(std::shared_ptr<XmlDocument>(report, [](auto*) {}));
    o.Invoke(o.DispIdOf(m), InvokeKind::Method, args);
  });
}

int32_t Render(kavrinprt_object* object, const char* data, bool dataText, const char* pages,
               const char* target, int for_1c, const char* report_in, char** report_out) {
  return CallWithReport(report_in, report_out, [&](XmlDocument* report) {
    KAVRINPrintBase& o = Object(object);
    const std::u16string d = Text(data, dataText ? u"data" : u"file"),
                         p = Text(pages, u"pages"), t = Text(target, u"target");
    // The methods take the target before the pages, the reverse of this function's own parameters;
    // both are strings, so a swap would compile.
    if (dataText)
      o.RenderData(d, t, p, for_1c != 0, report);
    else
      o.RenderFile(d, t, p, for_1c != 0, report);
  });
}

}  // namespace
}  // namespace kavrinprt

using namespace kavrinprt;

extern "C" {

kavrinprt_object* kavrinprt_create(const char* prog_id) {
  kavrinprt_object* result = nullptr;
  // The status is not returned: on failure the result stays null and the reason is read through
  // kavrinprt_error_number and kavrinprt_error_text.
  Call([&] {
    auto object = CreateObject(Text(prog_id, u"prog_id"));
    if (!object) Raise(kClassString, u"Недопустимая строка с именем класса");
    result = new kavrinprt_object{std::move(object)};
  });
  return result;
}

// Null is accepted, as delete ignores it. The error state is left alone.
void kavrinprt_release(kavrinprt_object* object) {
  delete object;  // the objects' destructors do not throw
}

// Serves both the texts and the byte buffers handed out by this interface, which come from malloc.
void kavrinprt_free(void* text) {
  std::free(text);
}

int32_t kavrinprt_error_number(void) {
  return t_errorNumber;
}

// Points into the thread's own string, so the next call on this thread that resets the error state
// invalidates it; copy the text before that.
const char* kavrinprt_error_text(void) {
  return t_errorText.c_str();
}

int32_t kavrinprt_get_print_tiff_folder(const kavrinprt_object* object, char** value) {
  return Call([&] {
    if (value == nullptr) Raise(kInvalidArgument, u"Нет места для значения");
    *value = nullptr;
    *value = Copy(ToUtf8(Object(const_cast<kavrinprt_object*>(object)).PrintTiffFolder()));
  });
}

int32_t kavrinprt_put_print_tiff_folder(kavrinprt_object* object, const char* value) {
  return Call([&] { Object(object).PrintTiffFolder(Text(value, u"value")); });
}

// An empty parameter leaves *value null with status 0, which tells it apart from an empty text,
// returned as an allocated string of length 0.
int32_t kavrinprt_get_param(kavrinprt_object* object, const char* name, int for_1c, char** value) {
  return Call([&] {
    if (value == nullptr) Raise(kInvalidArgument, u"Нет места для значения");
    *value = nullptr;
    KAVRINPrintBase& o = Object(object);
    const std::u16string n = Text(name, u"name");
    Variant v = for_1c ? o.GetPrintTiffParam1C(n) : o.GetPrintTiffParam(n);
    if (!v.IsEmpty()) *value = Copy(ToUtf8(v.ToText()));
  });
}

int32_t kavrinprt_set_param_text(kavrinprt_object* object, const char* name, const char* value,
                                 int for_1c) {
  return SetParam(object, name, value, nullptr, for_1c);
}

int32_t kavrinprt_set_param_long(kavrinprt_object* object, const char* name, int32_t value,
                                 int for_1c) {
  const Variant number(value);
  return SetParam(object, name, nullptr, &number, for_1c);
}

int32_t kavrinprt_print_file(kavrinprt_object* object, const char* file, const char* pages,
                             const char* printer, int32_t show_progress, int for_1c,
                             const char* report_in, char** report_out) {
  return Print(object, file, false, pages, printer, show_progress, for_1c, report_in, report_out);
}

// The true here, as in the other _data functions, marks the argument as data rather than a file;
// it also changes the argument's name in errors.
int32_t kavrinprt_print_data(kavrinprt_object* object, const char* data, const char* pages,
                             const char* printer, int32_t show_progress, int for_1c,
                             const char* report_in, char** report_out) {
  return Print(object, data, true, pages, printer, show_progress, for_1c, report_in, report_out);
}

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

int32_t kavrinprt_render_file(kavrinprt_object* object, const char* file, const char* pages,
                              const char* target, int for_1c, const char* report_in,
                              char** report_out) {
  return Render(object, file, false, pages, target, for_1c, report_in, report_out);
}

int32_t kavrinprt_render_data(kavrinprt_object* object, const char* data, const char* pages,
                              const char* target, int for_1c, const char* report_in,
                              char** report_out) {
  return Render(object, data, true, pages, target, for_1c, report_in, report_out);
}

int32_t kavrinprt_render_to_memory(kavrinprt_object* object, const char* data_or_file,
                                   int is_file, const char* pages, const char* format,
                                   unsigned char** bytes, size_t* size, int for_1c,
                                   const char* report_in, char** report_out) {
  // Cleared before the call so that a failing one does not leave stale values behind. A null
  // pointer is refused only inside Call(), where it can become an error number.
  if (bytes) *bytes = nullptr;
  if (size) *size = 0;
  return CallWithReport(report_in, report_out, [&](XmlDocument* report) {
    if (bytes == nullptr || size == nullptr) Raise(kInvalidArgument, u"Нет места для значения");
    KAVRINPrintBase& o = Object(object);
    const std::u16string d = Text(data_or_file, is_file ? u"file" : u"data"),
                         p = Text(pages, u"pages"), f = Text(format, u"format");
    const std::string rendered = o.RenderToMemory(d, is_file != 0, p, f, for_1c != 0, report);
    // malloc(0) may return null, which would look like a lack of memory; an empty result therefore
    // gets one byte, with *size 0.
    auto* out = static_cast<unsigned char*>(std::malloc(rendered.size() ? rendered.size() : 1));
    if (out == nullptr) throw std::bad_alloc();
    std::memcpy(out, rendered.data(), rendered.size());
    *bytes = out;
    *size = rendered.size();
  });
}

int32_t kavrinprt_get_dispid(const kavrinprt_object* object, const char* name, int32_t* dispid) {
  // *dispid is written only when the lookup returns; after a failure it keeps the caller's value.
  return Call([&] {
    if (dispid == nullptr) Raise(kInvalidArgument, u"Нет места для значения");
    *dispid = Object(const_cast<kavrinprt_object*>(object)).GetIDOfName(Text(name, u"name"));
  });
}

}  // extern "C"
