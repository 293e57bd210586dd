// Helpers every command of the kavrinprt program uses: option values, the template folder
// and the writing of whole output files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "CommandLine.h"
#include "errors/Text.h"
#include "errors/WinApiDllError.h"

namespace kavrinprt {

std::string Value(const Options& o, const std::string& name) {
  auto it = o.values.find(name);
  return it == o.values.end() ? std::string() : it->second;
}

namespace {

// The folder of this program, for the default template folder beside an installation.
std::filesystem::path ProgramFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

std::u16string TemplateFolder(const Options& o) {
  if (o.values.count("--templates")) return FromUtf8(Value(o, "--templates"));
  return FromUtf8(
      (ProgramFolder() / ".." / "share" / "kavrinprt" / "templates").lexically_normal().string());
}

// Through a temporary file beside the target, renamed into place when complete.
void WriteWhole(const std::string& path, std::string_view bytes) {
  std::filesystem::path target(path);
  std::string pattern =
      (target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path()) /
      ("." + target.filename().string() + ".XXXXXX");
  int fd = mkstemp(pattern.data());
  if (fd < 0) RaiseSystemError(u"");
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    done += static_cast<size_t>(n);
  }
  int saved = errno;
  // mkstemp makes the file 0600; the finished file gets the usual mode of a new file.
  const mode_t mask = umask(0);
  umask(mask);
  bool ok = done == bytes.size() && fchmod(fd, 0666 & ~mask) == 0;
  if (!ok) saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && rename(pattern.c_str(), path.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    unlink(pattern.c_str());
    errno = saved;
    RaiseSystemError(u"");
  }
}

}  // namespace kavrinprt
