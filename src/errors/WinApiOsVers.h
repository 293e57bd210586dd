#pragma once
#include <cstdint>
#include <string>

namespace kavrinprt {

struct OsVersion {
  int32_t major = 0;
  int32_t minor = 0;
  int32_t build = 0;
  std::u16string platform;  // the kernel's name, "Linux"
};

// The kernel's version (uname), asked once and kept for the component's lifetime.
const OsVersion& GetOsVersion();

}  // namespace kavrinprt
