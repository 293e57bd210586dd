// Arbitrary data strings through loading and recognition: the text (UTF-8, turned into the
// UTF-16 string a caller passes) is loaded as XML or format 2/3 and then recognised. Every
// failure must carry a description; a recognised document must have a seven-digit KND and a
// version of the form D.DD or D.DDDDD.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "errors/Text.h"
#include "errors/TheError.h"
#include "format23/Conv23XML.h"
#include "recognition/Identification.h"

using namespace kavrinprt;

namespace {

bool Digits(std::u16string_view s) {
  for (char16_t c : s)
    if (c < u'0' || c > u'9') return false;
  return true;
}

bool GoodVersion(std::u16string_view v) {
  return (v.size() == 4 || v.size() == 7) && v[1] == u'.' && Digits(v.substr(0, 1)) &&
         Digits(v.substr(2));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string text = FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    auto document = Convert23TextToXml(text);
    const DocumentIdentity identity = IdentifyDocument(*document);
    if (identity.knd.size() != 7 || !Digits(identity.knd) || !GoodVersion(identity.formatVersion))
      std::abort();
    if (identity.isPrtXml != !identity.printVersion.empty()) std::abort();
  } catch (const KavrinError& e) {
    if (e.Description().empty()) std::abort();
  }
  return 0;
}
