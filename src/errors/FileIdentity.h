#pragma once
// The one rule of the caches keyed by a file: an entry is kept while the file's identity
// (device, inode, size, modification and change times) stays the same. A file rewritten in
// place gets new times, a file replaced by another a new inode or change time. File times
// advance in ticks of a coarse clock, so an entry is made only from a file that has not
// changed for 100 ms and did not change while it was read.
#include <sys/stat.h>

#include <ctime>
#include <optional>
#include <string>

namespace kavrinprt {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

inline FileIdentity IdentityOf(const struct stat& st) {
  return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// The identity of the regular file at `path`; none for anything else or a failed stat.
std::optional<FileIdentity> IdentityOf(const std::string& path);
// The identity of an open descriptor (file or folder); none when fstat fails.
std::optional<FileIdentity> IdentityOfOpen(int fd);

// Whether a cache may keep what it read while the file had identity `before`: the file has
// not changed for 100 ms, and `after` (taken once the reading is done) is the same.
bool MayKeep(const FileIdentity& before, const std::optional<FileIdentity>& after);

}  // namespace kavrinprt
