#pragma once
// The failure a call raises, for tests that compare numbers and texts.
#include <gtest/gtest.h>

#include "errors/TheError.h"

namespace kavrinprt::test {

// The KavrinError that `call` raises. A call that returns raised nothing: that fails the
// current test at the caller's line, and the result is number 0 with an empty text.
// (The caller's place comes from the compilers' builtins, which GCC and clang both have.)
template <class Call>
KavrinError FailureOf(Call&& call, const char* file = __builtin_FILE(),
                      int line = __builtin_LINE()) {
  try {
    call();
  } catch (const KavrinError& e) {
    return e;
  }
  ADD_FAILURE_AT(file, line) << "expected a failure (KavrinError), but the call returned";
  return KavrinError(0, u"");
}

}  // namespace kavrinprt::test
