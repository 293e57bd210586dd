#pragma once
// The registry: a store of REGEDIT4 text files (UTF-8), one per root.
//
//   classes root   HKEY_CLASSES_ROOT.reg   the installer's records, written at build/install
//   local machine  HKEY_LOCAL_MACHINE.reg  machine-wide settings
//   current user   HKEY_CURRENT_USER.reg   per-user settings
//
// The first two live in share/kavrinprt/registry beside the component library, the per-user
// file in $XDG_CONFIG_HOME/kavrinprt (default ~/.config/kavrinprt). The environment variable
// KAVRINPRT_REGISTRY names one folder that holds all three files instead.
// Key paths use "\" and, as in the registry, key and value names ignore case.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kavrinprt {

enum class RegistryRoot { ClassesRoot, LocalMachine, CurrentUser };

// Registry value types that can be stored.
constexpr int32_t kRegString = 1;
constexpr int32_t kRegExpandString = 2;
constexpr int32_t kRegBinary = 3;
constexpr int32_t kRegDword = 4;
constexpr int32_t kRegMultiString = 7;
constexpr int32_t kRegQword = 11;

// Failure numbers of the registry procedures (not own numbers).
constexpr int32_t kRegKeyNotFound = 2;  // "Ключ не найден в реестре"
constexpr int32_t kRegTypeUnsupported = 1000;  // "Не поддерживается чтение значений данного типа"
constexpr int32_t kRegStoreCorrupt = 1015;  // a store file that cannot be parsed

using RegistryValue = std::variant<std::u16string, int32_t>;

// `path` is the key path and the value name joined by "\". Reads a string (type 1) or a
// 32-bit number (type 4); other types raise 1000, a missing key or value raises 2, both
// with the step text in front. The 64-bit view flag has no effect on this store.
RegistryValue ReadRegistryValue(RegistryRoot root, std::u16string_view path, bool view64);

// The value names of a key, in stored order; a key without values gives an empty list.
std::vector<std::u16string> EnumRegistryValues(RegistryRoot root, std::u16string_view keyPath,
                                               bool view64);

// A machine-wide setting: "Software\VB and VBA Program Settings\<application>\<section>\<key>"
// of the local machine; a missing key or value gives `defaultValue`, other failures raise.
std::u16string GetMachineSetting(std::u16string_view application, std::u16string_view section,
                                 std::u16string_view key, std::u16string_view defaultValue);

// The per-user settings area (same path under the current user): string values.
// GetSetting gives `defaultValue` when the value is missing and raises for other failures.
std::u16string GetSetting(std::u16string_view application, std::u16string_view section,
                          std::u16string_view key, std::u16string_view defaultValue);
// Stores a string value; the per-user file is rewritten atomically, and only when the value
// changes. Raises when the file cannot be written or is not a valid store file.
void SaveSetting(std::u16string_view application, std::u16string_view section,
                 std::u16string_view key, std::u16string_view value);

// The store file of a root; "" for the per-user root of a user without a home folder.
std::string RegistryFilePath(RegistryRoot root);

}  // namespace kavrinprt
