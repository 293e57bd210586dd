// The registry store's file parser. The first byte chooses the root the file belongs to; the
// rest is the file's text. A file that parses must be written back in a form that parses
// again to the same content, since the store rewrites its files that way.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "environment/RegistryStore.h"
#include "errors/TheError.h"

using namespace kavrinprt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const auto root = static_cast<RegistryRoot>(data[0] % 3);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  regstore::File file;
  try {
    file = regstore::Parse(text, root, "fuzz.reg");
  } catch (const KavrinError& e) {
    if (e.Description().empty()) std::abort();
    return 0;
  }
  const std::string written = regstore::Serialize(file, root);
  try {
    const std::string again = regstore::Serialize(regstore::Parse(written, root, "fuzz.reg"), root);
    if (again != written) {
      std::fprintf(stderr, "written:\n%s\nagain:\n%s\n", written.c_str(), again.c_str());
      std::abort();
    }
  } catch (const KavrinError&) {
    std::fprintf(stderr, "the written file does not parse:\n%s\n", written.c_str());
    std::abort();
  }
  return 0;
}
