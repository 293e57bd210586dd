/*
 * Writes a file so that its new content is complete before the target is touched. Open picks one
 * of three ways: an unnamed temporary file, a named hidden one beside the target, or a memory file
 * whose content is later copied into the target in place. The caller writes to the descriptor, and
 * Commit then renames the temporary file over the target or does the copy. Without a Commit,
 * Discard removes what was staged; WriteWholeFile runs the whole sequence.
 */
#include "errors/OutputFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/StagedFiles.h"

namespace kavrinprt {
namespace {

using staging::FolderOf;
using staging::StagedName;

// A Unix socket at `path` takes the content through a stream connection.
int ConnectSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its closing zero, so one that exactly fills sun_path is already too
  // long.
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // close may change errno, and the caller reports the error of connect.
    const int code = errno;
    close(fd);
    errno = code;
    return -1;
  }
  return fd;
}

// Makes the rename itself last through a crash. Failures are ignored, as the new file is already
// in place by then.
void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

// write may take only part of the bytes, so the loop goes on from where it stopped. Returns 0 or
// the errno.
int WriteAll(int fd, std::string_view bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

OutputFile::~OutputFile() {
  Discard();
}

void OutputFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  // A name in hidden_ is a staged file that was never renamed, so it is removed with the rest.
  if (!hidden_.empty()) unlink(hidden_.c_str());
  hidden_.clear();
  inPlace_ = false;
}

int OutputFile::Open(const std::string& path, Kind kind, Staging staging) {
  Discard();
  if (path.empty()) return ENOENT;
  private_ = kind == Kind::Private;
  target_ = path;
  struct stat st;
  // For private output a symlink at the path is not followed: the rename replaces the link itself,
  // not the file it leads to.
  const int found = private_ ? lstat(path.c_str(), &st) : stat(path.c_str(), &st);
  if (found != 0 && errno != ENOENT) return errno;
  // Stays false for private output, so Commit does not copy the old owner and mode and the file
  // keeps at most 0600.
  existed_ = found == 0 && !private_;
  if (found == 0 && S_ISDIR(st.st_mode)) return EISDIR;
  // The content is complete before anything at the path is touched; in place it then goes
  // from an anonymous memory file.
  const auto inPlace = [&] {
    inPlace_ = true;
    fd_ = memfd_create("kavrinprt-output", MFD_CLOEXEC);
    return fd_ < 0 ? errno : 0;
  };
  if (existed_) {
    old_ = st;
    if (!S_ISREG(st.st_mode)) return inPlace();
    if (char* real = realpath(path.c_str(), nullptr)) {  // a symlink's file is replaced
      target_ = real;
      std::free(real);
    }
    // A rename would cut a file off from its other hard links, and only root can give a new file
    // to another owner; in both cases the existing file is written instead.
    if (st.st_nlink > 1 || (st.st_uid != geteuid() && geteuid() != 0)) return inPlace();
  }
  const std::string folder = FolderOf(target_);
  const mode_t mode = private_ ? 0600 : 0666;
  const auto refused = [&](int code) {
    // The folder may refuse new files while the existing target is writable; it is then written in
    // place.
    if ((code == EACCES || code == EPERM) && existed_ && access(target_.c_str(), W_OK) == 0)
      return inPlace();
    return code;
  };
  if (staging == Staging::Anonymous) {
    fd_ = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      flock(fd_, LOCK_EX);  // held by the name it gets before the rename
      return 0;
    }
    // These errors mean that an unnamed file is not supported here, and a named one is tried;
    // others are final.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return refused(errno);
  }
  staging::RemoveStale(folder);
  for (int attempt = 0; attempt < 16; ++attempt) {
    hidden_ = StagedName(target_);
    fd_ = open(hidden_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      flock(fd_, LOCK_EX);
      return 0;
    }
    if (errno != EEXIST) break;
  }
  const int code = errno;
  // No file was created under the last name, so Discard must not unlink it.
  hidden_.clear();
  return refused(code);
}

int OutputFile::Commit() {
  if (fd_ < 0) return EBADF;
  const auto fail = [&](int code) {
    Discard();
    return code;
  };
  if (inPlace_) {
    int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;  // a FIFO without reader fails
    // Only a regular file has old content to cut off; a device, FIFO or socket just receives the
    // bytes.
    if (S_ISREG(old_.st_mode)) flags |= O_TRUNC;
    int out = open(target_.c_str(), flags);
    if (out < 0 && errno == ENXIO && S_ISSOCK(old_.st_mode)) out = ConnectSocket(target_);
    if (out < 0) return fail(errno);
    // Non-blocking mode served only the open; the writes below should wait for a slow reader.
    fcntl(out, F_SETFL, fcntl(out, F_GETFL) & ~O_NONBLOCK);
    // The caller's writes left the offset at the end of the memory file.
    int code = lseek(fd_, 0, SEEK_SET) < 0 ? errno : 0;
    char buffer[65536];
    while (code == 0) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        code = n < 0 ? errno : 0;
        break;
      }
      code = WriteAll(out, std::string_view(buffer, static_cast<size_t>(n)));
    }
    // An error of close counts only when the copy went well, so the first failure is the one
    // reported.
    if (close(out) != 0 && code == 0 && errno != EINTR) code = errno;
    Discard();
    return code;
  }
  if (existed_) {
    if (old_.st_uid != geteuid() || old_.st_gid != getegid()) {
      // When the owner cannot be kept, the group alone is tried, and failing that is accepted.
      if (fchown(fd_, old_.st_uid, old_.st_gid) != 0)
        (void)!fchown(fd_, static_cast<uid_t>(-1), old_.st_gid);
    }
    // The mode follows the owner change, because chown can clear the set-user-ID and set-group-ID
    // bits.
    fchmod(fd_, old_.st_mode & 07777);
  }
  // Content must reach the disk before the rename, or a crash could leave the name on an
  // incomplete file.
  if (fsync(fd_) != 0 && errno != EINVAL) return fail(errno);
  if (hidden_.empty()) {
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
    for (int attempt = 0;; ++attempt) {
      // linkat cannot replace an existing file, so the unnamed file first gets a staged name and
      // is then renamed over the target.
      hidden_ = StagedName(target_);
      if (linkat(AT_FDCWD, self, AT_FDCWD, hidden_.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
      int code = errno;
      // ENOENT suggests that /proc is not available; the descriptor is then linked directly.
      if (code == ENOENT && linkat(fd_, "", AT_FDCWD, hidden_.c_str(), AT_EMPTY_PATH) == 0) break;
      if (code == ENOENT) code = errno;
      hidden_.clear();
      if (code != EEXIST || attempt == 16) return fail(code);
    }
  }
  if (rename(hidden_.c_str(), target_.c_str()) != 0) return fail(errno);
  // The staged name no longer exists, and a later Discard must not try to remove it.
  hidden_.clear();
  close(fd_);
  fd_ = -1;
  SyncFolder(FolderOf(target_));
  return 0;
}

// On an early return the destructor of `file` discards what was staged, and the target stays as it
// was.
int WriteWholeFile(const std::string& path, std::string_view bytes, OutputFile::Kind kind) {
  OutputFile file;
  if (const int code = file.Open(path, kind)) return code;
  if (const int code = WriteAll(file.Fd(), bytes)) return code;
  return file.Commit();
}

}  // namespace kavrinprt
