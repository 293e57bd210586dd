#pragma once
// `kavrinprt verify`: a scanner's read-back of printed sheets.
#include "CommandLine.h"

namespace kavrinprt {

// Reads every page of the FILE words of `o`; returns the exit code (0 every page verifies).
int VerifyCommand(const Options& o);

}  // namespace kavrinprt
