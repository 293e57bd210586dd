#pragma once
// Printing through CUPS: the PDF of the listed sheets submitted to a queue.
#include <string>
#include <string_view>

namespace morvapdoc {

class Template;

void PrintDocument(Template& t, std::u16string_view xml, const std::string& printer,
                   const std::string& pages, int copies, bool progress);

}  // namespace morvapdoc
