#pragma once
// What the commands of the kavrinprt program share: the parsed command line, the exit codes,
// the template folder and the error form of the program's own steps.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/TheError.h"

namespace kavrinprt {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct UsageError {
  std::string message;
  std::string command;
};

struct Options {
  std::string command;
  std::vector<std::string> words;  // positional arguments after the command
  std::map<std::string, std::string> values;
  std::vector<std::pair<std::string, std::string>> params;
  std::vector<std::string> seen;  // every option given, by its long name
  bool for1C = false;
  bool noPrint = false;
  bool help = false;
  int edition = 3;
  int32_t progress = 0;
};

// The value of option `name`, empty when it was not given.
std::string Value(const Options& o, const std::string& name);

// The --templates folder, else the one beside an installation of this program.
std::u16string TemplateFolder(const Options& o);

// Writes `bytes` to `path` so that a failure leaves neither a half-written file nor a
// temporary one. Raises a system error.
void WriteWhole(const std::string& path, std::string_view bytes);

// Runs a step of the program itself (writing its files) with the component's error form.
template <class Work>
void ProgramStep(const std::u16string& step, bool for1C, Work&& work) {
  try {
    work();
  } catch (...) {
    TheError error;
    error.AssociateCurrent(step);
    error.ThrowOut(for1C);
  }
}

// One request (print, preview, build, check or render) on the one DATA of `o`.
void RunCommand(const Options& o);

}  // namespace kavrinprt
