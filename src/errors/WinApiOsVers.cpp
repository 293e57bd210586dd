/*
 * Reads the kernel's name and release through uname once and keeps the parsed result for later
 * calls.
 */
#include "errors/WinApiOsVers.h"

#include <sys/utsname.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "errors/Text.h"
#include "errors/WinApiDllError.h"

namespace kavrinprt {

namespace {
OsVersion QueryOsVersion() {
  utsname u{};
  errno = 0;
  if (uname(&u) != 0)
    RaiseSystemError(u"Не состоялось получение информации о версии операционной системы.");
  OsVersion v;
  // release is "major.minor.build-suffix", e.g. "6.1.0-18-amd64"
  char* p = u.release;
  v.major = static_cast<int32_t>(std::strtol(p, &p, 10));
  // Each strtol leaves p at the first unread character: "6.1-rc1" gives 6 and 1, and build stays
  // 0.
  if (*p == '.') v.minor = static_cast<int32_t>(std::strtol(p + 1, &p, 10));
  if (*p == '.') v.build = static_cast<int32_t>(std::strtol(p + 1, &p, 10));
  v.platform = FromUtf8(u.sysname);
  return v;
}
}  // namespace

const OsVersion& GetOsVersion() {
  static std::once_flag once;
  static OsVersion version;
  // If the query raises, the flag stays unset and the next call asks again.
  std::call_once(once, [] { version = QueryOsVersion(); });
  return version;
}

}  // namespace kavrinprt
