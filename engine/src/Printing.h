#pragma once
// Printing through CUPS: the PDF of the listed sheets submitted to a queue.
#include <string>

namespace morvapdoc {

class Template;

void PrintDocument(Template& t, const std::string& xml, const std::string& printer,
                   const std::string& pages, int copies, bool progress);

}  // namespace morvapdoc
