#include "driver/RunRequest.h"

#include <libxml/tree.h>
#include <locale.h>

#include <ctime>

#include "environment/CheckPackage.h"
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
  ThreadLocale(const ThreadLocale&) = delete;
  ThreadLocale& operator=(const ThreadLocale&) = delete;
  ~ThreadLocale() { Restore(); }

  // A missing Russian locale leaves the thread as it is.
  void Switch() noexcept {
    russian_ = newlocale(LC_ALL_MASK, "ru_RU.UTF-8", static_cast<locale_t>(0));
    if (russian_ == static_cast<locale_t>(0)) return;
    saved_ = uselocale(russian_);
    switched_ = saved_ != static_cast<locale_t>(0);
  }
  void Restore() noexcept {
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

// Thrown once a failure is already recorded (and possibly reworded) in the driver's context.
struct Recorded {};

std::u16string LocalTime(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, format, &local);
  return FromUtf8(std::string_view(buf, n));
}

// A diagnostic copy in the private temporary folder; failures to write it are ignored.
void SaveCopy(const XmlDocument& document, const std::u16string& prefix, std::u16string_view name) {
  Steps::Quietly(
      [&] { WritePrivateFile(TempFilePath(prefix + std::u16string(name)), Utf8Xml(document)); });
}

void Prefix(TheError& error, int32_t number, std::u16string_view prefix) {
  if (error.Number == number) error.Description = std::u16string(prefix) + error.Description;
}

}  // namespace

std::string Utf8Xml(const XmlDocument& document) {
  xmlChar* text = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(document.Handle(), &text, &size, "UTF-8");
  std::string bytes(reinterpret_cast<const char*>(text), text ? size : 0);
  xmlFree(text);
  return bytes;
}

std::u16string FileNameOf(std::u16string_view path) {
  size_t cut = path.find_last_of(u"/\\");
  return std::u16string(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
}

void RunRequest(int32_t flags, const RequestOwner* owner, RequestData data,
                const std::u16string& pageList, const std::u16string& printer, XmlDocument* report,
                int32_t window, RequestResult* result) {
  using namespace request;
  const int32_t output = flags & kOutputMask;
  const int32_t kind = flags & kDataMask;
  const bool keepCopies = (flags & kDiagnosticCopies) != 0;
  static const std::u16string kNoText;
  const std::u16string& text = data.text ? *data.text : kNoText;

  ThreadLocale locale;
  locale.Switch();
  std::u16string copyPrefix;
  if (keepCopies)
    copyPrefix =
        LocalTime("%Y-%m-%d(%H%M%S)-") + (kind == kDataFile ? FileNameOf(text) : u"") + u"-";

  Steps s;
  // Runs a step whose failure is recorded at once and then reworded by `reword`.
  auto recorded = [&s](auto&& work, auto&& reword) {
    try {
      return work();
    } catch (...) {
      s.error.AssociateCurrent(s.step);
    }
    reword(s.error);
    throw Recorded{};
  };

  try {
    s.step = u"Начальная проверка";
    CheckPackage();

    CopiesAndPages copiesAndPages;
    if (output == kOutputNone || output == kPrint) {
      s.step = u"Проверка числа копий и диапазона печати";
      copiesAndPages = CheckCopiesAndPages(owner != nullptr && owner->Edition() == 1, pageList);
      if (result) {
        result->copies = copiesAndPages.copies;
        result->pages = copiesAndPages.pages;
      }
    }

    std::unique_ptr<XmlDocument> loaded;
    XmlDocument* document = nullptr;
    if (kind == kDataFile) {
      s.step = u"Преобразование файла формата 2/3 в 23XML";
      loaded = recorded([&] { return Convert23FileToXml(text); },
                        [](TheError& e) {
                          if (e.Number == err::kDataFileMissing)
                            e.Description = u"Файл данных не найден.";
                          if (e.Number == err::kDataFileUnreadable)
                            e.Description = u"Нет доступа к файлу данных.";
                          Prefix(e, err::kNotFormat23, u"Файл данных - не файл формата 2/3 : ");
                        });
      document = loaded.get();
    } else if (kind == kDataText) {
      s.step = u"Преобразование текста формата 2/3 в 23XML";
      loaded = recorded(
          [&] { return Convert23TextToXml(text); },
          [](TheError& e) { Prefix(e, err::kNotFormat23, u"Данные - не текст формата 2/3 : "); });
      document = loaded.get();
    } else {
      document = data.document;
      if (document == nullptr) Raise(err::kGeneral, u"Не передан документ");
    }

    s.step = u"Идентификация 23XML (получение КНД и ВерФОтч из 23XML)";
    const DocumentIdentity identity =
        recorded([&] { return IdentifyDocument(*document); },
                 [kind](TheError& e) {
                   if (kind == kDataFile) {
                     Prefix(e, err::kNotFormat23, u"Файл данных - не файл формата 2/3 : ");
                     Prefix(e, err::kUnknownXml, u"Файл данных - не файл формата XML : ");
                   } else if (kind == kDataText) {
                     Prefix(e, err::kNotFormat23, u"Данные - не текст формата 2/3 : ");
                     Prefix(e, err::kUnknownXml, u"Данные - не текст формата XML : ");
                   }
                 });
    if (!identity.isPrtXml && keepCopies) SaveCopy(*document, copyPrefix, u"input.xml");

    const std::u16string templatePath =
        ChooseTemplateFile(s, owner ? owner->PrintTiffFolder() : std::u16string(), identity);
    if (result) {
      result->templatePath = templatePath;
      result->prtXml = identity.isPrtXml;
    }

    if (!identity.isPrtXml) {
      s.step.clear();
      std::unique_ptr<XmlDocument> validation = ValidateData(templatePath, *document);
      if (keepCopies) SaveCopy(*validation, copyPrefix, u"validate.xml");
      CheckValidationReport(s, *validation, report);
      if (result && result->stopAfterValidation) return;

      s.step = u"Получение коллекции дополнительных параметров печати";
      const ParameterCollection* parameters = owner ? owner->Parameters() : nullptr;
      if (parameters == nullptr) {
        s.step.clear();
        Raise(err::kGeneral, u"Разработчику: Недоделана работа с параметрами печати.");
      }

      s.step.clear();
      const PrintParameters lookup = [parameters](const std::u16string& name) {
        return parameters->Item(name).ToText();
      };
      bool built = false;
      try {
        BuildPrtXml(templatePath, *document, lookup);
        built = true;
      } catch (...) {
        s.error.AssociateCurrent(s.step);
      }
      if (built) {
        std::u16string caption;
        if (kind == kDataFile) {
          s.step = u"Установка имени печатаемого документа";
          caption = FileNameOf(text);
        } else {
          caption = LocalTime("%Y-%m-%d(%H%M)");
        }
        SetAttribute(document->Root(), u"caption", caption);
      }
      if (keepCopies) SaveCopy(*document, copyPrefix, u"print.xml");
      if (!built) throw Recorded{};
    } else if (result && result->stopAfterValidation) {
      return;
    }

    s.step = u"Проверка описателя окна";
    window = 0;

    s.step.clear();
    switch (output) {
      case kPreviewNoPrint:
        OpenPreview(*document, templatePath, window, false);
        break;
      case kPreview:
        OpenPreview(*document, templatePath, window, true);
        break;
      case kPrint:
        PrintToPrinter(static_cast<const XmlDocument*>(document), copiesAndPages.copies,
                       copiesAndPages.pages, templatePath, printer, (flags & kShowProgress) != 0,
                       window);
        break;
      default:
        if ((flags & kRender) != 0)
          PrintToTiff(static_cast<const XmlDocument*>(document), copiesAndPages.pages,
                      templatePath, printer, (flags & kShowProgress) != 0);
        if (result) result->document = std::move(loaded);
        break;
    }
    return;  // the locale comes back with `locale`
  } catch (const Recorded&) {
  } catch (...) {
    s.error.AssociateCurrent(s.step);
  }
  locale.Restore();  // before the error leaves, as the caller's thread had it
  s.error.ThrowOut((flags & kFor1C) != 0);
  Raise(s.error.Number, s.error.Description);  // not reached: a recorded failure is raised
}

}  // namespace kavrinprt
