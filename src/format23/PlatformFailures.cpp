/*
 * Turns a failure number and its description into a message for the user and raises it. Both
 * raisers look the number up in a list of their own, pick a definite or a hedged lead by the
 * answer, and let Friendly add the site, number and description. The version helpers keep no state
 * and only compare versions and word the reason.
 */
#include "format23/PlatformFailures.h"

#include <cstdlib>

#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "kavrinprt/Version.h"

namespace kavrinprt {

namespace {

constexpr char16_t kXmlLeadDefinite[] =
    u"Отсутствует или повреждён пакет «Microsoft XML 4.0», установите или восстановите его, "
    u"воспользовавшись программой установки с сайта ";
constexpr char16_t kXmlLeadProbable[] =
    u"Скорее всего, отсутствует или повреждён пакет «Microsoft XML 4.0», установите или "
    u"восстановите его, воспользовавшись программой установки с сайта ";
constexpr char16_t kScriptLeadDefinite[] =
    u"Отсутствует или повреждён пакет «Windows Script», установите или восстановите его, "
    u"воспользовавшись программой установки с сайта ";
constexpr char16_t kScriptLeadProbable[] =
    u"Скорее всего, отсутствует или повреждён пакет «Windows Script», установите или "
    u"восстановите его, воспользовавшись программой установки с сайта ";
constexpr char16_t kTail[] = u"  Дополнительная информация: ";

// Switched on as unsigned because labels such as 0x8007045A do not fit int32_t and would be a
// narrowing error.
bool IsMissingXmlComponent(int32_t n) {
  switch (static_cast<uint32_t>(n)) {
    case 70:
    case 429:
    case 432:
    case 440:
    case 0x8007045A:
    case 0x8007007E:
    case 0x800700C1:
      return true;
    default:
      return false;
  }
}

// A separate list from the XML one: 429 is definite there but only probable here.
bool IsMissingScriptComponent(int32_t n) {
  switch (static_cast<uint32_t>(n)) {
    case 0x8007007E:
    case 0x800700C1:
    case 0x8007045A:
    case 0x80040154:
    case 0x800401F3:
    case 0x80070005:
      return true;
    default:
      return false;
  }
}

// The number is printed signed, so 0x800700C1 appears as -2147024703.
std::u16string Friendly(std::u16string_view lead, int32_t n, std::u16string_view detail) {
  std::u16string text(lead);
  text += FromUtf8(KAVRINPRT_DOWNLOAD_SITE);
  text += kTail;
  text += DecimalText(n);
  text += u' ';
  text += detail;
  return text;
}

}  // namespace

// atoi reads the leading digits: "20914" against 21000 gives true, equal versions give false. An
// unknown (null) version does not count as older.
bool RuntimeOlderThanBuild(const char* runtime, int built) {
  return runtime != nullptr && std::atoi(runtime) < built;
}

std::u16string OlderLibraryText(std::u16string_view library, const char* runtime,
                                const char* built) {
  return u"Библиотека " + std::u16string(library) + u" версии " + FromUtf8(runtime) +
         u" старее той, с которой собран компонент (" + FromUtf8(built) + u")";
}

void RaiseXmlCreationFailure(int32_t n, std::u16string_view detail) {
  if (IsMissingXmlComponent(n))
    Raise(err::kXmlServiceMissing, Friendly(kXmlLeadDefinite, n, detail));
  Raise(err::kPlatformServiceBroken, Friendly(kXmlLeadProbable, n, detail));
}

// The error number raised is the same in both cases; n changes only the lead text.
void RaiseTransformFailure(int32_t n, std::u16string_view detail) {
  Raise(
      err::kPlatformServiceBroken,
      Friendly(IsMissingScriptComponent(n) ? kScriptLeadDefinite : kScriptLeadProbable, n, detail));
}

}  // namespace kavrinprt
