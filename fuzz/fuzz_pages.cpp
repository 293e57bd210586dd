// The page-list argument of the print methods. The first byte chooses the object edition
// (bit 0: the first edition, which takes no copies part); the rest is UTF-16LE text. A list
// that is accepted must keep its copies in 1..100 and its page text as written after the
// colon, and must pass the same check again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "errors/TheError.h"
#include "output/PageList.h"

using namespace kavrinprt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool firstEdition = data[0] & 1;
  std::u16string text((size - 1) / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(data[1 + 2 * i] | (data[2 + 2 * i] << 8));
  CopiesAndPages result;
  try {
    result = CheckCopiesAndPages(firstEdition, text);
  } catch (const KavrinError& e) {
    if (e.Description().empty()) std::abort();
    return 0;
  }
  if (result.copies < 1 || result.copies > 100) std::abort();
  if (text.size() < result.pages.size() ||
      text.compare(text.size() - result.pages.size(), std::u16string::npos, result.pages) != 0)
    std::abort();
  if (!IsValidPageList(result.pages)) std::abort();
  return 0;
}
