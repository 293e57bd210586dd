#pragma once
// The hidden names under which the output writers of the engine and of the component stage
// a file before renaming it into place (where the folder cannot hold an anonymous file), and
// the removal of such names that a killed writer left. One scheme for both writers, so that
// either removes the other's leftovers. Header-only: the engine links nothing of the
// component.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

namespace staging {

// Staged names: "." + the target's name + ".~kv" + eight hexadecimal digits.
inline constexpr std::string_view kMark = ".~kv";
inline constexpr size_t kDigits = 8;
// A staged file younger than this may still be on its way to being locked by its writer.
inline constexpr time_t kStaleAfterSeconds = 10;

// The folder of `path` ("." for a bare name).
inline std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A fresh staged name beside `target`.
inline std::string StagedName(const std::string& target) {
  const size_t slash = target.find_last_of('/');
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // Room for the mark within the 255-byte limit of a name, cut on a character boundary.
  if (name.size() > 200) {
    size_t cut = 200;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  uint32_t value = 0;
  if (getrandom(&value, sizeof value, 0) != sizeof value)
    value = static_cast<uint32_t>(std::rand()) ^ static_cast<uint32_t>(getpid());
  char digits[kDigits + 1];
  std::snprintf(digits, sizeof digits, "%08X", value);
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  return folder + "." + name + std::string(kMark) + digits;
}

inline bool IsStagedName(std::string_view name) {
  if (name.size() < 1 + kMark.size() + kDigits || name[0] != '.') return false;
  const size_t mark = name.size() - kDigits - kMark.size();
  if (name.substr(mark, kMark.size()) != kMark) return false;
  for (char c : name.substr(name.size() - kDigits))
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// Removes staged files of this user in `folder` that no writer holds any more (their writer
// was killed): each writer keeps its staged file locked until it is renamed into place.
inline void RemoveStale(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  const time_t now = std::time(nullptr);
  while (const dirent* e = readdir(dir)) {
    if (!IsStagedName(e->d_name)) continue;
    const int fd =
        openat(dirfd(dir), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        st.st_mtime + kStaleAfterSeconds < now && flock(fd, LOCK_EX | LOCK_NB) == 0)
      unlinkat(dirfd(dir), e->d_name, 0);
    close(fd);
  }
  closedir(dir);
}

}  // namespace staging
