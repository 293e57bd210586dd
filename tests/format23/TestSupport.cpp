/*
 * Turns temporary paths into UTF-16 text and runs a check in a forked child, whose exit status
 * carries the result back.
 */
#include "TestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include "errors/Text.h"

namespace kavrinprt::test {

std::u16string File16(const TempDir& dir, const std::string& name) {
  return FromUtf8(name.empty() ? dir.Path().string() : dir.File(name));
}

int RunUnprivileged(const std::function<int()>& work) {
  pid_t child = fork();
  if (child == 0) {
    // The group is changed first, because after setuid the process may not change it.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(254);
    int r = 255;
    try {
      r = work();
    } catch (...) {
      r = 253;
    }
    _exit(r);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 252;
}

}  // namespace kavrinprt::test
