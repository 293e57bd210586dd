#pragma once
// The REGEDIT4 text files behind the registry procedures (private to the environment module).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "environment/Registry.h"
#include "errors/FileDescriptor.h"

namespace kavrinprt::regstore {

struct Value {
  std::u16string name;  // "" is the key's default value ("@")
  int32_t type = kRegString;
  std::u16string text;         // type 1 written as a quoted string
  uint32_t number = 0;         // type 4 written as dword:
  std::vector<uint8_t> bytes;  // any type written as hex: or hex(N):
  bool fromBytes = false;
};

struct Key {
  std::u16string path;  // below the root, as written
  std::vector<Value> values;
  const Value* Find(std::u16string_view name) const;
  Value* Find(std::u16string_view name);
};

struct File {
  std::vector<Key> keys;
  const Key* Find(std::u16string_view path) const;
  Key& Obtain(std::u16string_view path);
};

// "HKEY_CLASSES_ROOT" and so on.
std::u16string_view RootName(RegistryRoot root);

// Parses a store file's text. Raises 1015 naming the file and the line for text that is not
// a registry file of `root`.
File Parse(std::string_view text, RegistryRoot root, const std::string& fileName);
std::string Serialize(const File& file, RegistryRoot root);

// Loads the store file of `root`; a missing file is an empty store. Raises 5 "Не удалось"
// when the file cannot be read.
File Load(RegistryRoot root);
// The store file of `root` as it is now, shared read-only. The file is read on every call;
// what it parses to is kept with its text, so an unchanged file is not parsed again.
std::shared_ptr<const File> LoadShared(RegistryRoot root);
// Replaces the store file of `root` atomically (a temporary file beside it, renamed over it).
void Store(const File& file, RegistryRoot root);

// Holds the store folder of `root` (created 0700 when missing) locked against other
// processes' writers for a read-compare-replace of its file.
class WriteLock {
 public:
  explicit WriteLock(RegistryRoot root);
  ~WriteLock();
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

 private:
  Fd folder_;
};

// Registry key and value names compare without regard to case (Latin and Cyrillic letters).
bool SameName(std::u16string_view a, std::u16string_view b);

}  // namespace kavrinprt::regstore
