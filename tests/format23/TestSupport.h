#pragma once
// Shared helpers of the format-2/3 tests: paths of a temporary folder as the component's text,
// and running a check under an unprivileged user (permission checks mean nothing to root).
#include <functional>
#include <string>

#include "support/FailureOf.h"
#include "support/TempDir.h"

namespace kavrinprt::test {

// The path of `name` in `dir` (of `dir` itself when `name` is empty), as the component's text.
std::u16string File16(const TempDir& dir, const std::string& name = "");

// Runs `work` in a child process as user "nobody" when the tests run as root (else as
// the current user) and returns its result (0..255).
int RunUnprivileged(const std::function<int()>& work);

}  // namespace kavrinprt::test
