#pragma once
// Shared helpers of the format-2/3 tests: a scratch folder per test and running a check
// under an unprivileged user (permission checks mean nothing to root).
#include <functional>
#include <string>

namespace kavrinprt::test {

// A fresh world-traversable folder under /tmp, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::string& Path() const { return path_; }
  std::u16string Path16() const;
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  std::u16string File16(const std::string& name) const;
  // Writes `bytes` to `name` with `mode` and returns its path.
  std::string Write(const std::string& name, const std::string& bytes, int mode = 0644) const;

 private:
  std::string path_;
};

// Runs `work` in a child process as user "nobody" when the tests run as root (else as
// the current user) and returns its result (0..255).
int RunUnprivileged(const std::function<int()>& work);

std::string ReadAll(const std::string& path);

}  // namespace kavrinprt::test
