/*
 * Turns a page list into ascending sheet numbers by marking a flag per sheet and then collecting
 * the marked ones. The flags make order, overlap and repeats in the list irrelevant: 5,2-3,3 gives
 * 2, 3, 5. Items are split at commas and trimmed; a syntax fault and an empty selection both fail,
 * with different messages.
 */
#include "PageList.h"

#include <string>

#include "EngineState.h"

namespace morvapdoc {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A positive decimal number; values beyond any document saturate.
bool ReadNumber(std::string_view s, long long& value) {
  s = Trim(s);
  if (s.empty()) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    // The cap keeps value * 10 from overflowing on long digit strings and stays far above an int
    // sheet count.
    value = std::min(value * 10 + (c - '0'), 1LL << 40);
  }
  return true;
}

}  // namespace

std::vector<int> SelectSheets(std::string_view list, int count) {
  std::vector<bool> chosen(static_cast<size_t>(count) + 1, false);
  const auto bad = [&] {
    Fail(MORVAPDOC_E_PAGES, "Неверный список страниц «" + std::string(list) + "»");
  };
  const auto range = [&](long long from, long long to) {
    if (to < from) std::swap(from, to);
    // Clipping both ends lets 0 and numbers past the end select nothing: with 10 sheets, 12-8
    // becomes 8-12 and marks 8 to 10.
    for (long long n = std::max(1LL, from); n <= std::min<long long>(to, count); ++n)
      chosen[static_cast<size_t>(n)] = true;
  };
  if (Trim(list).empty()) {
    range(1, count);
  } else {
    size_t start = 0;
    // The bound includes list.size(), so a trailing comma yields one last empty item, which
    // ReadNumber refuses.
    while (start <= list.size()) {
      const size_t comma = std::min(list.find(',', start), list.size());
      const std::string_view item = Trim(list.substr(start, comma - start));
      start = comma + 1;
      long long a = 0, b = 0;
      if (item == "все") {
        range(1, count);
      } else if (item == "чет" || item == "нечет") {
        for (int n = item == "чет" ? 2 : 1; n <= count; n += 2)
          chosen[static_cast<size_t>(n)] = true;
      } else if (const size_t dash = item.find('-'); dash != std::string_view::npos) {
        if (!ReadNumber(item.substr(0, dash), a) || !ReadNumber(item.substr(dash + 1), b)) bad();
        range(a, b);
      } else {
        if (!ReadNumber(item, a)) bad();
        range(a, a);
      }
    }
  }
  std::vector<int> sheets;
  for (int n = 1; n <= count; ++n)
    if (chosen[static_cast<size_t>(n)]) sheets.push_back(n);
  if (sheets.empty())
    Fail(MORVAPDOC_E_PAGES, "Список страниц «" + std::string(list) +
                                "» не выбирает ни одного листа документа (листов " +
                                std::to_string(count) + ")");
  return sheets;
}

}  // namespace morvapdoc
