#pragma once
// The failure a call raised, for tests that compare numbers and descriptions.
#include "errors/TheError.h"

namespace kavrinprt {

// Runs `call` and returns the failure it raised (number 0 when it did not raise).
template <class Call>
KavrinError FailureOf(Call&& call) {
  try {
    call();
  } catch (const KavrinError& e) {
    return e;
  }
  return KavrinError(0, u"");
}

}  // namespace kavrinprt
