#pragma once
// The tests' temporary folders and the small file helpers that go with them.
#include <filesystem>
#include <string>

namespace kavrinprt::test {

// A folder of its own under the build's test area, removed with everything in it by the
// destructor (rights a test took away are given back first). Mode 0755 (0711 on the way),
// so that CUPS filters running as user lp and checks run as an unprivileged user can reach
// and list it.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "kvtest");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // The path of `name` inside, as text.
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  // Writes `bytes` to `name` inside (creating parent folders) with `mode`; returns its path.
  std::string Write(const std::string& name, const std::string& bytes, int mode = 0644) const;

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `path` (creating parent folders); throws when it cannot.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
// The bytes of `path` ("" when it cannot be read).
std::string ReadFile(const std::filesystem::path& path);

}  // namespace kavrinprt::test
