#pragma once
// The failure a call raises, for tests that compare numbers and texts.
#include <functional>

#include "errors/TheError.h"

namespace kavrinprt::test {

// The KavrinError that `call` raised, or number 0 with an empty text when it returned.
inline KavrinError FailureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const KavrinError& e) {
    return e;
  }
  return KavrinError(0, u"");
}

}  // namespace kavrinprt::test
