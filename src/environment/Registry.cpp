/*
 * Reads and writes registry-like values held in store files, one per root. ReadRegistryValue and
 * EnumRegistryValues look up a shared loaded store and raise when the key is missing, while the
 * settings functions build a path under the settings area and turn a missing entry into the
 * caller's default. SaveSetting works differently: it loads its own copy of the per-user store,
 * changes one value and writes the whole store back, all under a thread lock and a folder lock.
 */
#include "environment/Registry.h"

#include <mutex>

#include "environment/Constants.h"
#include "environment/RegistryStore.h"
#include "errors/Text.h"
#include "errors/TheError.h"

namespace kavrinprt {

namespace {

constexpr std::u16string_view kKeyNotFoundText = u"Ключ не найден в реестре";

// Per-user writes run one at a time (read, compare, replace): threads of this process by
// this mutex, other processes by the lock on the store folder.
std::mutex g_userStoreMutex;

// Application "A" and section "B" give "Software\VB and VBA Program Settings\A\B", with no
// separator at the end; callers add it before the value name.
std::u16string SettingPath(std::u16string_view application, std::u16string_view section) {
  return std::u16string(kSettingsArea) + std::u16string(application) + u"\\" +
         std::u16string(section);
}

// A number is written as signed decimal, so a stored 0xFFFFFFFF reads as "-1".
std::u16string AsText(const RegistryValue& value) {
  if (const auto* text = std::get_if<std::u16string>(&value)) return *text;
  return DecimalText(std::get<int32_t>(value));
}

// A setting's value, or `defaultValue` when the key or the value is missing.
std::u16string ReadSetting(RegistryRoot root, std::u16string_view application,
                           std::u16string_view section, std::u16string_view key,
                           std::u16string_view defaultValue) {
  // A missing setting is common (defaults): it is answered without raising. Any failure to
  // load the store is left to ReadRegistryValue, which reports it with its step.
  const std::u16string keyPath = SettingPath(application, section);
  std::shared_ptr<const regstore::File> store;
  try {
    store = regstore::LoadShared(root);
  } catch (const KavrinError&) {
  }
  // A key name containing "\" skips this shortcut: ReadRegistryValue cuts the joined path at its
  // last "\", so "x\y" means value "y" of subkey "x", not a value named "x\y" here.
  if (store && key.find(u'\\') == std::u16string_view::npos) {
    const regstore::Key* found = store->Find(keyPath);
    if (!found || !found->Find(key)) return std::u16string(defaultValue);
  }
  try {
    return AsText(ReadRegistryValue(root, keyPath + u"\\" + std::u16string(key), false));
  } catch (const KavrinError& e) {
    // Still needed after the lookup above, which is skipped for names with "\", and because the
    // store is loaded anew and may have changed in between.
    if (e.Number() == kRegKeyNotFound) return std::u16string(defaultValue);
    throw;
  }
}

}  // namespace

RegistryValue ReadRegistryValue(RegistryRoot root, std::u16string_view path,
                                [[maybe_unused]] bool view64) {
  return Steps::Run([&](Steps& s) -> RegistryValue {
    s.step = u"Выделение ветки реестра и имени ключа";
    // "A\B\C" splits into key "A\B" and value "C". A path ending in "\" gives an empty value name,
    // and one without "\" is taken whole as a value name under an empty key path.
    const size_t cut = path.rfind(u'\\');
    const std::u16string_view keyPath =
        cut == std::u16string_view::npos ? u"" : path.substr(0, cut);
    const std::u16string_view valueName =
        cut == std::u16string_view::npos ? path : path.substr(cut + 1);

    s.step = u"Открытие ветки реестра";
    // The shared pointer must outlive `key` and `value`, which point into the store; the result is
    // copied out before it is released.
    const std::shared_ptr<const regstore::File> store = regstore::LoadShared(root);
    const regstore::Key* key = store->Find(keyPath);
    if (!key) Raise(kRegKeyNotFound, std::u16string(kKeyNotFoundText));

    s.step = u"Чтение [1] ключа реестра";
    const regstore::Value* value = key->Find(valueName);
    if (!value) Raise(kRegKeyNotFound, std::u16string(kKeyNotFoundText));

    s.step = u"Анализ типа значения";
    if (value->type != kRegString && value->type != kRegDword) {
      s.step.clear();
      Raise(kRegTypeUnsupported, u"Не поддерживается чтение значений данного типа");
    }
    if (value->type == kRegString) {
      s.step = u"Выделение памяти под строку";
      s.step = u"Чтение [2] ключа реестра : строка";
      return value->text;
    }
    s.step = u"Чтение [2] ключа реестра : 32 битное целое";
    // The bits are kept but the sign may change: 0x80000000 comes back negative, and a caller that
    // needs the unsigned number casts it back, as VerifyPackage does.
    return static_cast<int32_t>(value->number);
  });
}

std::vector<std::u16string> EnumRegistryValues(RegistryRoot root, std::u16string_view keyPath,
                                               [[maybe_unused]] bool view64) {
  return Steps::Run([&](Steps& s) {
    s.step = u"Открытие ветки реестра";
    const std::shared_ptr<const regstore::File> store = regstore::LoadShared(root);
    const regstore::Key* key = store->Find(keyPath);
    if (!key) Raise(kRegKeyNotFound, std::u16string(kKeyNotFoundText));

    std::vector<std::u16string> names;
    s.step = u"Получение очередного значения ветки реестра";
    // Names are copied because the store may be released on return.
    for (const regstore::Value& v : key->values) names.push_back(v.name);
    return names;
  });
}

std::u16string GetMachineSetting(std::u16string_view application, std::u16string_view section,
                                 std::u16string_view key, std::u16string_view defaultValue) {
  return ReadSetting(RegistryRoot::LocalMachine, application, section, key, defaultValue);
}

std::u16string GetSetting(std::u16string_view application, std::u16string_view section,
                          std::u16string_view key, std::u16string_view defaultValue) {
  return ReadSetting(RegistryRoot::CurrentUser, application, section, key, defaultValue);
}

void SaveSetting(std::u16string_view application, std::u16string_view section,
                 std::u16string_view key, std::u16string_view value) {
  // Both locks are taken before the load and held until the store is written. Loading earlier
  // could bring back stale contents and lose a setting that another thread or process saved in the
  // meantime.
  std::lock_guard lock(g_userStoreMutex);
  regstore::WriteLock folderLock(RegistryRoot::CurrentUser);
  // A private copy, unlike the shared const store used for reading, so the edits below stay
  // invisible to readers until they are written.
  regstore::File store = regstore::Load(RegistryRoot::CurrentUser);
  regstore::Key& k = store.Obtain(SettingPath(application, section));
  regstore::Value* v = k.Find(key);
  // The type is compared too, so a number whose decimal text equals `value` is still replaced by a
  // string.
  if (v && v->type == kRegString && v->text == value) return;  // unchanged: no rewrite
  if (!v) {
    k.values.push_back(regstore::Value{});
    // Taken again after push_back, which may move the elements. The name is set just for a new
    // value, so an existing one keeps its stored spelling.
    v = &k.values.back();
    v->name = std::u16string(key);
  }
  v->type = kRegString;
  v->text = std::u16string(value);
  // The old value's byte form is dropped along with its type, leaving the new text as the content
  // to store.
  v->bytes.clear();
  v->fromBytes = false;
  regstore::Store(store, RegistryRoot::CurrentUser);
}

}  // namespace kavrinprt
