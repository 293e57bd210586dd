#pragma once
// Commands of the kavrinprt program that belong to the output subsystem.
#include <ostream>

namespace kavrinprt {

// `kavrinprt printers`: one line per installed printer, the default marked with "*".
// Returns the exit code (0 success, 1 a failure reported on `err`).
int PrintersCommand(std::ostream& out, std::ostream& err);

// `kavrinprt --version`: the versions of the program, the package, the engine and the
// libraries in use, one a line. Returns the exit code.
int VersionCommand(std::ostream& out);

}  // namespace kavrinprt
