/*
 * Checks that the installation is consistent by comparing version numbers with the package name in
 * the installer's records. VerifyPackage goes from the upgrade code to the product codes, reads a
 * version and a name from their records, then looks for the package's, the component's and the
 * engine's versions in that name. CheckPackage runs it under a mutex and keeps a successful
 * result. A static initializer hands CheckPackage to the error chain, and
 * RegisterPackageNameProvider does so again on request.
 */
#include "environment/CheckPackage.h"

#include <mutex>
#include <optional>

#include "engineapi/FlatApiDllCalls.h"
#include "environment/Constants.h"
#include "environment/Registry.h"
#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "errors/TheError.h"

namespace kavrinprt {

namespace {

// Held through the whole check, so threads that arrive during the first call wait for its result
// instead of repeating the work.
std::mutex g_packageMutex;
std::optional<std::u16string> g_packageName;

// The text ends with a colon and a space because each caller appends its reason. Before a package
// name is known, the caller passes the product word instead.
std::u16string RepairHead(std::u16string_view packageName) {
  return u"Повреждён пакет «" + std::u16string(packageName) +
         u"», установите или восстановите его, воспользовавшись программой установки с сайта " +
         std::u16string(kDownloadSite) + u"  Дополнительная информация: ";
}

// Reads one installer record; a missing key or value leaves `target` as it was.
template <class Assign>
void ReadRecord(const std::u16string& path, Assign&& assign) {
  try {
    assign(ReadRegistryValue(RegistryRoot::ClassesRoot, path, true));
  } catch (const KavrinError& e) {
    // A record of an unsupported type or an unreadable store still raises.
    if (e.Number() != kRegKeyNotFound) throw;
  }
}

// major.minor.build of an installer version number (major<<24 | minor<<16 | build).
std::u16string VersionText(uint32_t v) {
  // For example, 0x01020003 gives "1.2.3".
  return DecimalText(v >> 24) + u"." + DecimalText((v >> 16) & 0xFF) + u"." +
         DecimalText(v & 0xFFFF);
}

// The added spaces make the match a whole word: "1.0.0" is found at the end of "X 1.0.0" but not
// in "X 11.0.0" or "X 1.0.01". A name that starts with the version does not match.
bool ContainsAsWord(const std::u16string& name, const std::u16string& version) {
  return (name + u" ").find(u" " + version + u" ") != std::u16string::npos;
}

const bool g_registered = (SetPackageNameProvider(&CheckPackage), true);

}  // namespace

std::u16string VerifyPackage(const std::u16string& componentVersion,
                             const std::function<std::u16string()>& engineVersion) {
  const std::u16string products = u"Installer\\Products\\";
  // No record of the upgrade code at all is a package without installer records; other
  // failures of the store (unreadable, damaged) are raised as they are.
  std::vector<std::u16string> codes;
  try {
    codes = EnumRegistryValues(RegistryRoot::ClassesRoot,
                               u"Installer\\UpgradeCodes\\" + std::u16string(kUpgradeCode), true);
  } catch (const KavrinError& e) {
    if (e.Number() != kRegKeyNotFound) throw;
  }

  uint32_t version = 0;
  std::u16string name;
  // With several product codes the last record found wins, separately for the version and the
  // name.
  for (const std::u16string& code : codes) {
    ReadRecord(products + code + u"\\Version", [&](const RegistryValue& v) {
      // A version stored as text is ignored and leaves 0, which is rejected below. The cast to
      // unsigned keeps the shifts in VersionText right when the top bit is set.
      if (const auto* n = std::get_if<int32_t>(&v)) version = static_cast<uint32_t>(*n);
    });
    ReadRecord(products + code + u"\\ProductName", [&](const RegistryValue& v) {
      if (const auto* s = std::get_if<std::u16string>(&v)) name = *s;
    });
  }
  if (name.empty() || version == 0)
    Raise(err::kPackageDamaged,
          RepairHead(kProductWord) + u"В реестре Windows отсутствует информация о версии пакета.");

  const std::u16string packageVersion = VersionText(version);
  if (!ContainsAsWord(name, packageVersion))
    Raise(err::kPackageDamaged, RepairHead(name) + u"Версия пакета - " + packageVersion +
                                    u" отличается от версии в названии пакета.");
  if (!ContainsAsWord(name, componentVersion))
    Raise(err::kPackageDamaged, RepairHead(name) + u"Версия интерфейсной DLL библиотеки - " +
                                    componentVersion + u" отличается от версии пакета.");
  // Asked for last, because GetEngineVersion may have to load the engine library; a mismatch found
  // earlier is reported without it.
  const std::u16string engine = engineVersion();
  if (!ContainsAsWord(name, engine))
    Raise(err::kPackageDamaged, RepairHead(name) + u"Версия основной DLL библиотеки - " + engine +
                                    u" отличается от версии пакета.");
  return name;
}

std::u16string CheckPackage() {
  std::lock_guard lock(g_packageMutex);
  if (g_packageName) return *g_packageName;
  const std::u16string component = DecimalText(kComponentMajor) + u"." +
                                   DecimalText(kComponentMinor) + u"." +
                                   DecimalText(kComponentRevision);
  // If this raises, the cache stays empty and the next call checks again.
  g_packageName = VerifyPackage(component, &GetEngineVersion);
  return *g_packageName;
}

void RegisterPackageNameProvider() {
  (void)g_registered;
  SetPackageNameProvider(&CheckPackage);
}

}  // namespace kavrinprt
