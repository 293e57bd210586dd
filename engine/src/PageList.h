#pragma once
// Page lists: "", "все", "чет", "нечет", N, N-M (M < N selects M..N), joined by commas.
#include <string_view>
#include <vector>

namespace morvapdoc {

// The selected sheet numbers (from 1) of a document of `count` sheets, ascending, each once.
// Numbers beyond the document are skipped. Fails with MORVAPDOC_E_PAGES on a list that is
// not of this syntax or selects no sheet.
std::vector<int> SelectSheets(std::string_view list, int count);

}  // namespace morvapdoc
