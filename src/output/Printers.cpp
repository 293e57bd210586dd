#include "output/Printers.h"

#include "common/PrintServer.h"
#include "engineapi/FlatApiDllCalls.h"
#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "errors/WinApiDllError.h"
#include "format23/ActiveXObjects.h"
#include "recognition/TiffRoutines.h"

namespace kavrinprt {

namespace {

// No print server to ask (Windows' "RPC server unavailable").
constexpr int32_t kPrintServerUnavailable = 1722;

std::u16string PrintText(const PrtDocument& document) {
  if (const auto* text = std::get_if<std::u16string_view>(&document)) return std::u16string(*text);
  const XmlDocument* object = std::get<const XmlDocument*>(document);
  if (!object) Raise(err::kGeneral, u"Ошибка в параметре xmlPrtXMLorstrPrtXML");
  return object->Xml();
}

// Runs an engine output procedure: `body` opens the template and makes the one document
// call; the template is released on every path, and the engine's cancellation is reported
// with `cancelText`.
template <class Body>
void RunOutput(std::u16string_view cancelText, Body&& body) {
  Steps::Run(std::forward<Body>(body), [cancelText](TheError& e) {
    if (e.Number == err::kCancelled) e.Associate(err::kCancelled, cancelText, e.Location);
  });
}

// The common end of the output procedures: check and open the template, then make the one
// document call with the print text under the step text `outputStep`.
template <class Call>
void OnTemplate(Steps& s, const std::u16string& templatePath, std::u16string outputStep,
                const PrtDocument& document, Call&& call) {
  s.step = u"Проверка доступности файла";
  CheckTemplateFile(templatePath);

  s.step = u"Загрузка tiff-файла (" + templatePath + u")";
  OpenedTemplate opened(templatePath);

  s.step = std::move(outputStep);
  call(PrintText(document));
}

}  // namespace

std::vector<PrinterEntry> GetPrinterList() {
  const std::string server = printserver::ServerName();
  printserver::Connection c(server);
  printserver::Destinations d;
  if (const auto cause = printserver::ListDestinations(c, server, d)) {
    const auto systemText = [](int code) { return ToUtf8(DescribeSystemError(code).text); };
    Raise(kPrintServerUnavailable,
          FromUtf8(printserver::UnreachableText(server, *cause, systemText)));
  }
  std::vector<PrinterEntry> list;
  for (int i = 0; i < d.count; ++i) {
    const cups_dest_t& dest = d.dests[i];
    if (dest.instance) continue;  // instances are option sets of a queue listed on its own
    list.push_back(PrinterEntry{dest.is_default != 0, FromUtf8(dest.name)});
  }
  return list;
}

void PrintToPrinter(const PrtDocument& document, int32_t copies, const std::u16string& pages,
                    const std::u16string& templatePath, const std::u16string& printer,
                    bool showProgress, int64_t ownerWindow) {
  RunOutput(u"Печать отменена пользователем", [&](Steps& s) {
    s.step = u"Получение списка установленных принтеров";
    std::vector<PrinterEntry> list;
    try {
      list = GetPrinterList();
    } catch (const KavrinError& e) {
      // For a print request an unreachable server is the unreachable network printer.
      if (e.Number() != kPrintServerUnavailable) throw;
      Raise(err::kNetworkPrinterUnavailable, e.Description());
    }

    s.step = u"Проверка наличия принтеров";
    if (list.empty()) Raise(err::kNoPrinters, u"Нет принтеров в системе");

    std::u16string name = printer;
    if (name.empty()) {
      s.step = u"Подстановка имени принтера";
      for (const PrinterEntry& entry : list)
        if (entry.IsDefault) name = entry.Name;
    }

    s.step = u"Проверка числа копий";
    if (copies < 1) Raise(err::kWrongCopies, u"Неверно задано число копий");

    OnTemplate(s, templatePath, u"Печать на принтер (" + name + u")", document,
               [&](const std::u16string& text) {
                 engine::PrintDocumentW(text, name, pages, copies, -1, showProgress ? 1 : 0,
                                        static_cast<int32_t>(ownerWindow));
               });
  });
}

void PrintToTiff(const PrtDocument& document, const std::u16string& pages,
                 const std::u16string& templatePath, const std::u16string& targetPath,
                 bool showProgress) {
  RunOutput(u"Запись отменена пользователем", [&](Steps& s) {
    // The engine writes a PDF for a name ending in ".pdf" in any case of letters, else TIFF.
    std::u16string tail = targetPath.size() >= 4 ? targetPath.substr(targetPath.size() - 4) : u"";
    for (char16_t& c : tail)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    const bool pdf = tail == u".pdf";
    OnTemplate(s, templatePath,
               (pdf ? u"Печать в pdf-файл (" : u"Печать в tiff-файл (") + targetPath + u")",
               document, [&](const std::u16string& text) {
                 engine::BuildPDocumentW(text, targetPath, pages, -1, showProgress ? 1 : 0, 0);
               });
  });
}

}  // namespace kavrinprt
