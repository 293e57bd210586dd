/*
 * Applies a print template's check stylesheet to the data and turns the outcome into a pass or a
 * failure. ValidateData builds the report without judging it; CheckValidationReport then searches
 * it through ReportHasErrors and raises if an error is found.
 */
#include "recognition/Validation.h"

#include "errors/OwnErrors.h"
#include "recognition/TiffRoutines.h"

namespace kavrinprt {

std::unique_ptr<XmlDocument> ValidateData(const std::u16string& templatePath,
                                          const XmlDocument& data) {
  return Steps::Run([&](Steps& s) {
    s.step = u"Получение преобразования для проверки 23XML";
    std::unique_ptr<XmlDocument> check = LoadTemplateStylesheet(templatePath, kTagCheck);
    s.step = u"Создание MSXML2.DOMDocument.4.0";
    std::unique_ptr<XmlDocument> report = CreateXmlDocument();
    s.step = u"Проверка соответствия 23XML формату";
    // A check without a root is not run: the report stays as created and passes
    // CheckValidationReport.
    if (!check->Empty()) TransformToDocument(data, *check, *report);
    s.step = u"Возврат рапорта проверки 23XML";
    return report;
  });
}

bool ReportHasErrors(const XmlDocument& report) {
  return !report.Empty() && !report.SelectNodes(u"//Error").empty();
}

void CheckValidationReport(Steps& s, const XmlDocument& report, XmlDocument* callerReport) {
  if (!ReportHasErrors(report)) return;
  if (callerReport) {
    s.step = u"Загрузка протокола проверки файла данных";
    // Copied before Raise, which leaves the function.
    callerReport->CopyFrom(report);
  }
  s.step.clear();
  Raise(err::kDataErrors, u"Обнаружены ошибки в данных");
}

}  // namespace kavrinprt
