#pragma once
// The package consistency check: the installer's record of the package exists and the
// package's, the component's and the engine's versions agree.
#include <functional>
#include <string>

namespace kavrinprt {

// The package name ("Тарвелин 1.0.0"), checked on the first call and kept for the life of
// the process; raises 0x80040082 (or the registry's and the engine's failures) otherwise.
// The environment module registers it as the error chain's package-name provider.
std::u16string CheckPackage();

// The check itself, without the cache: the installer's records in the store, the given
// component version ("1.0.0") and the engine version as `engineVersion` reports it.
std::u16string VerifyPackage(const std::u16string& componentVersion,
                             const std::function<std::u16string()>& engineVersion);

// Registers CheckPackage with the error chain (SetPackageNameProvider). Called once by the
// component when it loads; harmless to call again.
void RegisterPackageNameProvider();

}  // namespace kavrinprt
