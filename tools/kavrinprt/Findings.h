#pragma once
// What the program tells a person beside the error line: the findings of the validation
// report and hints on the print parameters the template needs.
#include <ostream>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace kavrinprt {

class XmlDocument;

// The most findings listed before the rest is only counted.
constexpr size_t kFindingLines = 50;

// "error 0xXXXXXXXX: DESCRIPTION" of a failure, without the line end.
std::string ErrorLine(const KavrinError& error);

// One line per Error entry of `report`, in the report's order: where it points (the
// entry's attributes as name=value) and its text; after kFindingLines, "… и ещё N".
void WriteFindings(const XmlDocument& report, std::ostream& err);

// The print parameters the page markup of the template at `templatePath` fills in and `o`
// does not set, by name. Reading failures count as none needed.
std::vector<std::u16string> UnsetParameters(const Options& o, const std::u16string& templatePath);

// `подсказка: задайте --param "ИМЯ=ЗНАЧЕНИЕ"`, one line for each name.
void WriteParameterHints(const std::vector<std::u16string>& names, std::ostream& err);

// check's one-line warning for each name: the template fills it and it is not set.
void WriteUnsetWarnings(const std::vector<std::u16string>& names, std::ostream& err);

}  // namespace kavrinprt
