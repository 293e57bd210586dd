#include "TestSupport.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "errors/Text.h"

namespace kavrinprt::test {

ScratchFolder::ScratchFolder() {
  char name[] = "/tmp/kv-format23-XXXXXX";
  if (mkdtemp(name) == nullptr) std::abort();
  path_ = name;
  chmod(path_.c_str(), 0755);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  // Restore rights that tests took away, so that everything can be removed.
  for (auto& e : std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec))
    if (!e.is_symlink()) chmod(e.path().c_str(), 0755);
  chmod(path_.c_str(), 0755);
  std::filesystem::remove_all(path_, ec);
}

std::u16string ScratchFolder::Path16() const {
  return FromUtf8(path_);
}
std::u16string ScratchFolder::File16(const std::string& name) const {
  return FromUtf8(File(name));
}

std::string ScratchFolder::Write(const std::string& name, const std::string& bytes,
                                 int mode) const {
  std::string p = File(name);
  {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  chmod(p.c_str(), mode);
  return p;
}

int RunUnprivileged(const std::function<int()>& work) {
  pid_t child = fork();
  if (child == 0) {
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

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace kavrinprt::test
