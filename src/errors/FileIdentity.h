#pragma once
// The one rule of the caches keyed by a file: an entry is kept while the file's identity
// (device, inode, size, modification and change times) stays the same. A file rewritten in
// place gets new times, a file replaced by another a new inode or change time. File times
// advance in ticks of a coarse clock, so an entry is made only from a file that has not
// changed for 100 ms and did not change while it was read.
#include <sys/stat.h>

#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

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

// What one request has learnt of the files it looked at. While a RequestFiles object lives,
// the thread's request examines each path once: the first stat of a path, the first
// outcome of a check (a file opening for reading, a folder's tree listing) and a settings
// file as first parsed stand for the rest of the request. Each check a request makes is
// still made, once, when the request first needs it. The test that a file did not change
// while a cache read it always stats afresh (IdentityOf, IdentityOfOpen). Only the thread
// that opened the scope uses it; a scope opened inside another one starts afresh and ends
// with itself.
class RequestFiles {
 public:
  RequestFiles();
  ~RequestFiles();
  RequestFiles(const RequestFiles&) = delete;
  RequestFiles& operator=(const RequestFiles&) = delete;

  // The scope of the request running on this thread, or null.
  static RequestFiles* Current();
  // Ends the scope before the object goes (for steps that wait on the user, after which
  // the files may have changed).
  void End();

  // stat(2) of `path` (lstat(2) when not `follow`) as first taken in the request: 0 and
  // `st`, or the errno of the failure.
  int Stat(const std::string& path, bool follow, struct stat& st);
  // The same without taking it: -1 when the request has not taken it yet.
  int KnownStat(const std::string& path, bool follow, struct stat& st) const;
  // Records the lstat(2) of `path` that a caller took by other means (fstatat of a name in
  // a folder it opened), so that the request does not take it again.
  void KnowLinkStat(const std::string& path, const struct stat& st);

  // The outcome of the check `kind` of `path` when the request made it already.
  std::optional<int> Outcome(int kind, const std::string& path) const;
  void KnowOutcome(int kind, const std::string& path, int outcome);

  // An object made of the file `path` for the rest of the request (null when none).
  std::shared_ptr<const void> Kept(int kind, const std::string& path) const;
  void Keep(int kind, const std::string& path, std::shared_ptr<const void> object);
  // Forgets all the request knows of `path`: the component itself has changed the file.
  void Forget(const std::string& path);

  // The kinds of outcome and kept objects.
  enum Kind { kFileCheck = 1, kFolderCheck, kFolderOpens, kSettingsFile };

 private:
  struct Known {
    int statError = -1;  // -1: not taken
    struct stat st {};
    int linkError = -1;
    struct stat linkSt {};
    std::map<int, int> outcomes;
    std::map<int, std::shared_ptr<const void>> kept;
  };
  std::map<std::string, Known> known_;
  RequestFiles* outer_ = nullptr;
  bool open_ = false;
};

// The identity of the regular file at `path` as the running request first saw it (a fresh
// one outside a request): the key of a cache lookup, never the check after reading.
std::optional<FileIdentity> IdentityInRequest(const std::string& path);
// stat(2) of `path` through the request's memo (a plain stat outside a request): 0 or errno.
int StatInRequest(const std::string& path, struct stat& st);

}  // namespace kavrinprt
