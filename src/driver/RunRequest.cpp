/*
 * Carries one request from its flags to a preview, a printer, rendered pages or a document handed
 * back. The order is fixed: output arguments, data loading, identification, template choice,
 * validation, building of the print document, output. Data identified as prtXML skips validation
 * and building. The steps share a read-only Request and one document, which is rewritten in place
 * when the print form is built. A failing step ends in a single handler that puts the thread's
 * locale back before the composed error is raised.
 */
#include "driver/RunRequest.h"

#include <libxml/tree.h>
#include <locale.h>

#include <ctime>

#include "environment/CheckPackage.h"
#include "errors/FileIdentity.h"
#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "format23/ActiveXObjects.h"
#include "format23/Conv23XML.h"
#include "format23/FSRoutines.h"
#include "output/OpenPreview.h"
#include "output/PageList.h"
#include "output/Printers.h"
#include "prtxml/ConvPrtXML.h"
#include "recognition/Identification.h"
#include "recognition/TiffRoutines.h"
#include "recognition/Validation.h"

namespace kavrinprt {

namespace {

// The calling thread runs the request under the Russian locale; the locale it had before
// comes back on every exit.
class ThreadLocale {
 public:
  ThreadLocale() = default;
  // Not copyable, because a copy would free the same locale object a second time.
  ThreadLocale(const ThreadLocale&) = delete;
  ThreadLocale& operator=(const ThreadLocale&) = delete;
  ~ThreadLocale() { Restore(); }

  // A missing Russian locale leaves the thread as it is.
  void Switch() noexcept {
    russian_ = newlocale(LC_ALL_MASK, "ru_RU.UTF-8", static_cast<locale_t>(0));
    if (russian_ == static_cast<locale_t>(0)) return;
    // The previous locale is kept for the way back; if the change fails, switched_ stays false and
    // Restore only frees the new object.
    saved_ = uselocale(russian_);
    switched_ = saved_ != static_cast<locale_t>(0);
  }
  // A second call does nothing, since the first clears the members it tests. The error path of
  // RunRequest relies on this: it calls Restore itself, and the destructor runs afterwards.
  void Restore() noexcept {
    // The thread leaves the Russian locale before that object is freed; freeing a locale still in
    // use is undefined.
    if (switched_) uselocale(saved_);
    switched_ = false;
    if (russian_ != static_cast<locale_t>(0)) freelocale(russian_);
    russian_ = static_cast<locale_t>(0);
  }

 private:
  locale_t russian_ = static_cast<locale_t>(0);
  locale_t saved_ = static_cast<locale_t>(0);
  bool switched_ = false;
};

std::u16string LocalTime(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[64];
  // strftime returns the length without the terminator, or 0 when the text does not fit, which
  // gives an empty string.
  size_t n = std::strftime(buf, sizeof buf, format, &local);
  return FromUtf8(std::string_view(buf, n));
}

// Acts only on an error carrying `number`, so callers can list several prefixes in a row and other
// errors pass unchanged.
void Prefix(TheError& error, int32_t number, std::u16string_view prefix) {
  if (error.Number == number) error.Description = std::u16string(prefix) + error.Description;
}

}  // namespace

std::string Utf8Xml(const XmlDocument& document) {
  xmlChar* dumped = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(document.Handle(), &dumped, &size, "UTF-8");
  // `text` takes over the buffer libxml2 allocated; it is null when the dump failed, and the
  // result is then an empty string.
  const XmlChars text(dumped);
  return text ? std::string(reinterpret_cast<const char*>(text.get()), static_cast<size_t>(size))
              : std::string();
}

std::u16string FileNameOf(std::u16string_view path) {
  // "C:\in\data.txt" gives "data.txt", a path without separators comes back whole, and one ending
  // in a separator gives an empty string.
  size_t cut = path.find_last_of(u"/\\");
  return std::u16string(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
}

namespace {

// What the steps of one request share.
struct Request {
  int32_t flags = 0;
  int32_t output = 0;
  int32_t kind = 0;
  bool keepCopies = false;
  // Held by reference, so the string must outlive the request; RunRequest binds it to the caller's
  // text or to a static empty string.
  const std::u16string& text;
  const RequestOwner* owner = nullptr;
  RequestResult* result = nullptr;
  // The name head of the diagnostic copies ("2026-12-24(113000)-data.txt-").
  std::u16string copyPrefix;

  // A diagnostic copy in the private temporary folder, when the request keeps them;
  // failures to write it are ignored.
  void SaveCopy(const XmlDocument& document, std::u16string_view name) const {
    if (!keepCopies) return;
    Steps::Quietly([&] {
      // 23XML saves in the encoding its declaration names (windows-1251); others as UTF-8.
      WritePrivateFile(TempFilePath(copyPrefix + std::u16string(name)),
                       Is23Xml(document) ? document.SaveToBytes() : Utf8Xml(document));
    });
  }
};

CopiesAndPages CheckOutputArguments(Steps& s, const Request& r, const std::u16string& pageList) {
  using namespace request;
  // Previews return the defaults without looking at the page list. Output 0 is checked like
  // printing, because rendering to a target uses the page range too.
  if (r.output != kOutputNone && r.output != kPrint) return {};
  s.step = u"Проверка числа копий и диапазона печати";
  CopiesAndPages checked =
      CheckCopiesAndPages(r.owner != nullptr && r.owner->Edition() == 1, pageList);
  if (r.result) {
    r.result->copies = checked.copies;
    r.result->pages = checked.pages;
  }
  return checked;
}

// The data as a document: converted from a format 2/3 file or text (held by `loaded`), or
// the caller's own document.
XmlDocument* DataDocument(Steps& s, const Request& r, XmlDocument* callerDocument,
                          std::unique_ptr<XmlDocument>& loaded) {
  using namespace request;
  // The returned pointer does not own the document: converted data belongs to `loaded`, which must
  // outlast every use of the pointer.
  if (r.kind == kDataFile) {
    s.step = u"Преобразование файла формата 2/3 в 23XML";
    loaded = s.Record([&] { return Convert23FileToXml(r.text); },
                      [](TheError& e) {
                        // A missing or unreadable file gets a whole new description, while the two
                        // format errors keep their own detail behind a prefix.
                        if (e.Number == err::kDataFileMissing)
                          e.Description = u"Файл данных не найден.";
                        if (e.Number == err::kDataFileUnreadable)
                          e.Description = u"Нет доступа к файлу данных.";
                        Prefix(e, err::kNotFormat23, u"Файл данных - не файл формата 2/3 : ");
                        Prefix(e, err::kUnknownXml, u"Файл данных - не файл формата XML : ");
                      });
    return loaded.get();
  }
  if (r.kind == kDataText) {
    s.step = u"Преобразование текста формата 2/3 в 23XML";
    loaded = s.Record([&] { return Convert23TextToXml(r.text); },
                      [](TheError& e) {
                        Prefix(e, err::kNotFormat23, u"Данные - не текст формата 2/3 : ");
                        Prefix(e, err::kUnknownXml, u"Данные - не текст формата XML : ");
                      });
    return loaded.get();
  }
  // Reached for data kinds 8 and 12, the values of kDataMask not handled above.
  if (callerDocument == nullptr) Raise(err::kGeneral, u"Не передан документ");
  return callerDocument;
}

DocumentIdentity Identify(Steps& s, const Request& r, const XmlDocument& document) {
  using namespace request;
  s.step = u"Идентификация 23XML (получение КНД и ВерФОтч из 23XML)";
  // Identification can report the same format errors as conversion, so they get the same prefixes
  // by data kind; for a caller's document the description is left as raised.
  DocumentIdentity identity =
      s.Record([&] { return IdentifyDocument(document); },
               [kind = r.kind](TheError& e) {
                 if (kind == kDataFile) {
                   Prefix(e, err::kNotFormat23, u"Файл данных - не файл формата 2/3 : ");
                   Prefix(e, err::kUnknownXml, u"Файл данных - не файл формата XML : ");
                 } else if (kind == kDataText) {
                   Prefix(e, err::kNotFormat23, u"Данные - не текст формата 2/3 : ");
                   Prefix(e, err::kUnknownXml, u"Данные - не текст формата XML : ");
                 }
               });
  // Saved now because BuildPrintDocument later overwrites this same document with the print form.
  if (!identity.isPrtXml) r.SaveCopy(document, u"input.xml");
  return identity;
}

void Validate(Steps& s, const Request& r, const std::u16string& templatePath,
              const XmlDocument& document, XmlDocument* report) {
  s.step.clear();
  std::unique_ptr<XmlDocument> validation = ValidateData(templatePath, document);
  // The copy is written before the report is judged, so it exists even when the check below
  // raises.
  r.SaveCopy(*validation, u"validate.xml");
  CheckValidationReport(s, *validation, report);
}

// The prtXML built in place of the data, with the print parameters of the owner and the
// document's caption; its diagnostic copy is kept also when building fails.
void BuildPrintDocument(Steps& s, const Request& r, const std::u16string& templatePath,
                        XmlDocument& document) {
  s.step = u"Получение коллекции дополнительных параметров печати";
  // A request without an owner and an owner without parameters are treated alike: both stop here
  // with an error.
  const ParameterCollection* parameters = r.owner ? r.owner->Parameters() : nullptr;
  if (parameters == nullptr) {
    s.step.clear();
    Raise(err::kGeneral, u"Разработчику: Недоделана работа с параметрами печати.");
  }

  s.step.clear();
  // The template builder asks for parameters by name through this function. A name that was never
  // set raises kItemNotFound from Item, and a value with no text form raises from ToText; neither
  // turns into an empty string.
  const PrintParameters lookup = [parameters](const std::u16string& name) {
    return parameters->Item(name).ToText();
  };
  // On failure the handler saves the document as far as it was built; on success the copy is saved
  // at the end instead, once the caption is in it.
  s.Record([&] { BuildPrtXml(templatePath, document, lookup); },
           [&](TheError&) { r.SaveCopy(document, u"print.xml"); });

  std::u16string caption;
  // Only file data has a name to show; text and ready documents are captioned with the local time,
  // such as "2026-12-24(1130)".
  if (r.kind == request::kDataFile) {
    s.step = u"Установка имени печатаемого документа";
    caption = FileNameOf(r.text);
  } else {
    caption = LocalTime("%Y-%m-%d(%H%M)");
  }
  SetAttribute(document.Root(), u"caption", caption);
  r.SaveCopy(document, u"print.xml");
}

void Output(Steps& s, const Request& r, XmlDocument& document, const std::u16string& templatePath,
            const CopiesAndPages& copiesAndPages, const std::u16string& printer, int32_t window,
            std::unique_ptr<XmlDocument>& loaded) {
  using namespace request;
  s.step = u"Проверка описателя окна";
  window = 0;

  s.step.clear();
  switch (r.output) {
    case kPreviewNoPrint:
      OpenPreview(document, templatePath, window, false);
      break;
    case kPreview:
      OpenPreview(document, templatePath, window, true);
      break;
    case kPrint:
      PrintToPrinter(static_cast<const XmlDocument*>(&document), copiesAndPages.copies,
                     copiesAndPages.pages, templatePath, printer, (r.flags & kShowProgress) != 0,
                     window);
      break;
    default:
      // Output 0 is the one value left for this branch. Without kRender nothing is drawn and the
      // finished document is just handed back; with it, `printer` carries the rendering target.
      if ((r.flags & kRender) != 0)
        PrintToTiff(static_cast<const XmlDocument*>(&document), copiesAndPages.pages, templatePath,
                    printer, (r.flags & kShowProgress) != 0);
      // Moving the pointer passes on ownership only, so `document` still refers to a live object;
      // it comes after rendering, which needs that object.
      if (r.result) r.result->document = std::move(loaded);
      break;
  }
}

}  // namespace

void RunRequest(int32_t flags, const RequestOwner* owner, RequestData data,
                const std::u16string& pageList, const std::u16string& printer, XmlDocument* report,
                int32_t window, RequestResult* result) {
  using namespace request;
  static const std::u16string kNoText;
  // The word splits into independent parts: flags 50 = 2 + 16 + 32 means print, data from a file
  // (kind 0), show progress and keep diagnostic copies.
  Request r{.flags = flags,
            .output = flags & kOutputMask,
            .kind = flags & kDataMask,
            .keepCopies = (flags & kDiagnosticCopies) != 0,
            .text = data.text ? *data.text : kNoText,
            .owner = owner,
            .result = result,
            .copyPrefix = {}};

  // Declared outside Steps::Run so that both the steps and the error handler below can reach it.
  ThreadLocale locale;
  locale.Switch();
  // Built once, so all copies of a request share one time stamp even if it runs for long. Without
  // a file name the two dashes meet, as in "2026-12-24(113000)--validate.xml".
  if (r.keepCopies)
    r.copyPrefix =
        LocalTime("%Y-%m-%d(%H%M%S)-") + (r.kind == kDataFile ? FileNameOf(r.text) : u"") + u"-";

  Steps::Run(
      [&](Steps& s) {
        // Each file the request looks at is examined once (errors/FileIdentity.h).
        RequestFiles files;
        s.step = u"Начальная проверка";
        CheckPackage();

        // Checked before any data is loaded, so a bad page list fails without the cost of a
        // conversion.
        const CopiesAndPages copiesAndPages = CheckOutputArguments(s, r, pageList);
        std::unique_ptr<XmlDocument> loaded;
        XmlDocument& document = *DataDocument(s, r, data.document, loaded);
        const DocumentIdentity identity = Identify(s, r, document);

        const std::u16string templatePath =
            ChooseTemplateFile(s, owner ? owner->PrintTiffFolder() : std::u16string(), identity);
        // Filled before validation, so a caller that stops early, or whose data fails the check,
        // still learns the template chosen.
        if (result) {
          result->templatePath = templatePath;
          result->prtXml = identity.isPrtXml;
        }

        if (!identity.isPrtXml) {
          Validate(s, r, templatePath, document, report);
          // Leaving the lambda here counts as success; the document still holds the source data,
          // not prtXML.
          if (result && result->stopAfterValidation) return;
          BuildPrintDocument(s, r, templatePath, document);
        } else if (result && result->stopAfterValidation) {
          return;
        }

        // A preview waits on the user, and the files may change meanwhile.
        if (r.output == kPreview || r.output == kPreviewNoPrint) files.End();
        Output(s, r, document, templatePath, copiesAndPages, printer, window, loaded);
      },  // the locale comes back with `locale` on success
      [&](TheError& e) {
        // ThrowOut leaves by raising, so the locale is put back ahead of it rather than left to
        // the destructor.
        locale.Restore();  // before the error leaves, as the caller's thread had it
        e.ThrowOut((flags & kFor1C) != 0);
      });
}

}  // namespace kavrinprt
