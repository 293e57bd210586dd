#pragma once
// Validation of the data against the check stylesheet carried by its print template.
#include <memory>
#include <string>

#include "errors/TheError.h"
#include "format23/ActiveXObjects.h"

namespace kavrinprt {

// Runs the template's check (tag 50300) on `data` and returns the validation report
// (empty when the template carries no check).
std::unique_ptr<XmlDocument> ValidateData(const std::u16string& templatePath,
                                          const XmlDocument& data);

// True when the report names an error: an element "Error" in no namespace, anywhere.
bool ReportHasErrors(const XmlDocument& report);

// The request driver's use of the report: when it has errors, loads it into the caller's
// report object (if any; step "Загрузка протокола проверки файла данных") and fails with
// 0x80040014 "Обнаружены ошибки в данных". A report without errors changes nothing.
void CheckValidationReport(Steps& s, const XmlDocument& report, XmlDocument* callerReport);

}  // namespace kavrinprt
