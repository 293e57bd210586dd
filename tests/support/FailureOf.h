#pragma once
// The failure a call raises, for tests that compare numbers and texts.
#include <gtest/gtest.h>

#include <source_location>

#include "errors/TheError.h"

namespace kavrinprt::test {

// The KavrinError that `call` raises. A call that returns raised nothing: that fails the
// current test at the caller's line, and the result is number 0 with an empty text.
template <class Call>
KavrinError FailureOf(Call&& call,
                      const std::source_location& where = std::source_location::current()) {
  try {
    call();
  } catch (const KavrinError& e) {
    return e;
  }
  ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
      << "expected a failure (KavrinError), but the call returned";
  return KavrinError(0, u"");
}

}  // namespace kavrinprt::test
