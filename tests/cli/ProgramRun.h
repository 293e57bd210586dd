#pragma once
// Running the kavrinprt program from the tests of tests/cli, as a user runs it from a shell.
#include <string>

#include "support/CupsServer.h"

namespace kavrinprt::test {

inline const std::string kProgram = KV_PROGRAM;
inline const std::string kTemplates = KV_TEMPLATES_DIR;
inline const std::string kSamples = KV_SAMPLES_DIR;
inline const std::string kTail = std::string("   «Тарвелин ") + KV_VERSION + "».";
inline const std::string kRecipientHint =
    "подсказка: задайте --param \"Наименование налогового органа-получателя=ЗНАЧЕНИЕ\"\n";

// Under the leak sanitizer, the list of suppressions used would follow the program's own
// standard error; it is no output of the program.
inline const std::string kQuietLeakReport =
    "LSAN_OPTIONS=\"${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0\" ";

struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs the program with `arguments` (a shell word list) and optional environment settings.
inline Outcome RunProgram(const std::string& arguments, const std::string& environment = "",
                          const std::string& input = "") {
  TempDir dir("kvcli");
  Outcome o;
  std::string command = kQuietLeakReport + environment + " " + kProgram + " " + arguments + " 2>" +
                        (dir / "err").string() + (input.empty() ? " </dev/null" : " <" + input);
  o.out = RunCommand(command, &o.status);
  o.err = ReadFile(dir / "err");
  return o;
}

inline std::string Quoted(const std::string& s) {
  return "'" + s + "'";
}

}  // namespace kavrinprt::test
