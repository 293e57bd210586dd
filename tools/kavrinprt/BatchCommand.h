#pragma once
// Several DATA in one run: render, print, check and build over files and folders, on worker
// threads with an object each, one progress bar and a summary.
#include <string>

#include "CommandLine.h"

namespace kavrinprt {

// Whether `command` takes several DATA.
bool TakesSeveralData(const std::string& command);

// Whether the DATA of `o` make a batch: more than one, or a folder.
bool IsBatch(const Options& o);

// Runs the batch; returns the exit code (0 all succeeded, 1 any failed, 2 bad usage).
int BatchCommand(const Options& o);

}  // namespace kavrinprt
