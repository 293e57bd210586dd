#pragma once
// libcups, loaded on the first exchange with the print server instead of at start-up. It
// brings some twenty libraries with it (TLS, Kerberos, service discovery, D-Bus) whose
// loading and initialisation cost every process about 6 ms, and most runs (rendering to
// files, checking data) never print. A process that has libcups loaded already (a host
// that prints itself) shares that one copy. Header-only, for the engine and the component.
#include <cups/cups.h>
#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace printserver {

// The libcups functions used, each called through the member of the same name.
#define KV_CUPS_FUNCTIONS(X)                                                                       \
  X(cupsAddOption)                                                                                 \
  X(cupsCancelDestJob) X(cupsCopyDestInfo) X(cupsCreateDestJob) X(cupsEncryption)                  \
      X(cupsFinishDestDocument) X(cupsFreeDestInfo) X(cupsFreeDests) X(cupsFreeOptions)            \
          X(cupsGetDest) X(cupsGetDests2) X(cupsGetOption) X(cupsLastError) X(cupsLastErrorString) \
              X(cupsServer) X(cupsStartDestDocument) X(cupsWriteRequestData) X(httpClose)          \
                  X(httpConnect2) X(httpError) X(httpSetTimeout) X(ippErrorString) X(ippPort)      \
                      X(pwgMediaForSize)

struct CupsLibrary {
#define KV_CUPS_MEMBER(name) decltype(&::name) name = nullptr;
  KV_CUPS_FUNCTIONS(KV_CUPS_MEMBER)
#undef KV_CUPS_MEMBER
  // Why libcups could not be used ("" when every function was found).
  std::string failure;
  bool Loaded() const {
    return failure.empty();
  }
};

inline constexpr const char* kCupsLibraryName = "libcups.so.2";

// libcups, loaded once per process (the first caller loads it; later ones wait for that).
// It stays loaded: its threads' state lives as long as the process.
inline const CupsLibrary& Cups() {
  static const CupsLibrary library = [] {
    CupsLibrary l;
    void* handle = dlopen(kCupsLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      l.failure = why ? why : kCupsLibraryName;
      return l;
    }
#define KV_CUPS_RESOLVE(name)                                                                     \
  if (l.failure.empty() && !(l.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)))) \
    l.failure = std::string(kCupsLibraryName) + ": нет функции " + #name;
    KV_CUPS_FUNCTIONS(KV_CUPS_RESOLVE)
#undef KV_CUPS_RESOLVE
    return l;
  }();
  return library;
}

#undef KV_CUPS_FUNCTIONS

// The print server libcups would ask: its own choice when it is loaded; otherwise what it
// would start from (CUPS_SERVER, else the local host), for naming the server in the error.
inline std::string ServerName() {
  if (Cups().Loaded()) return Cups().cupsServer();
  const char* set = std::getenv("CUPS_SERVER");
  return set && *set ? set : "localhost";
}

}  // namespace printserver
