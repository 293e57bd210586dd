/*
 * Gives each object a uniquely named folder under the build's test root and clears it away in the
 * destructor, even when a test has taken rights from folders inside. Two free functions write and
 * read whole files as raw bytes. Write goes through WriteFile and sets the mode afterwards, so the
 * mode asked for does not depend on the umask.
 */
#include "support/TempDir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kavrinprt::test {

namespace fs = std::filesystem;

namespace {

// Others may pass through the test area but not list it.
void MakePassable(const fs::path& folder) {
  ::chmod(folder.c_str(), 0711);
}

// Gives the owner every right on `folder` and the folders below it, so that all can go.
void RestoreRights(const fs::path& folder) {
  std::error_code ec;
  // The rights come back before the listing, since a folder without read and execute rights cannot
  // be walked.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.is_directory(ec) && !entry.is_symlink(ec)) RestoreRights(entry.path());
}

}  // namespace

TempDir::TempDir(const std::string& prefix) {
  const fs::path root = KV_TEST_TMP_ROOT;
  fs::create_directories(root);
  MakePassable(root);
  std::string pattern = (root / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the X's in the pattern's own buffer, so the final name is read from it
  // afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed in " + root.string());
  path_ = pattern;
  ::chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
  RestoreRights(path_);
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes, int mode) const {
  const fs::path file = path_ / name;
  WriteFile(file, bytes);
  ::chmod(file.c_str(), static_cast<mode_t>(mode));
  return file.string();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace kavrinprt::test
