/*
 * Stages an output file's content away from its target and puts it there only on Commit. The
 * constructor picks one of three stores: an anonymous file in the target's folder, a hidden named
 * file, or a memory file when the target must be written in place. The caller writes to Fd(),
 * calls Close() to flush, then Commit(), which renames the staged file over the target or copies
 * the memory file into it. fd_ and hidden_ record what is still staged, and Discard releases both
 * on failure, after a commit and on destruction.
 */
#include "PendingFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "EngineState.h"
#include "common/StagedFiles.h"

namespace morvapdoc {
namespace {

using staging::FolderOf;

int OpenInPlace(const std::string& path, const struct stat& st) {
  // Non-blocking, so that a FIFO nobody reads fails at once instead of hanging.
  int fd = open(path.c_str(),
                O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | (S_ISREG(st.st_mode) ? O_TRUNC : 0));
  // A Unix socket cannot be opened by path and gives ENXIO, so it is connected to instead, if the
  // path and its final zero fit sun_path.
  if (fd < 0 && errno == ENXIO && S_ISSOCK(st.st_mode) &&
      path.size() < sizeof(sockaddr_un{}.sun_path)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      const int code = errno;
      close(fd);
      fd = -1;
      errno = code;
    }
  }
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

PendingFile::PendingFile(std::string finalPath)
    : finalPath_(std::move(finalPath)), target_(finalPath_) {
  const std::string what = "Не удалось создать файл «" + finalPath_ + "»";
  struct stat st;
  existed_ = stat(finalPath_.c_str(), &st) == 0;
  if (!existed_ && errno != ENOENT) FailSystem(errno, what);
  if (existed_ && S_ISDIR(st.st_mode)) FailSystem(EISDIR, what);
  const auto inPlace = [&] {
    inPlace_ = true;
    // A memory file is seekable even when the target is a pipe or a device, and the target stays
    // untouched until Commit.
    fd_ = memfd_create("morvapdoc-output", MFD_CLOEXEC);
    if (fd_ < 0) FailSystem(errno, what);
  };
  if (existed_) {
    old_ = st;
    if (!S_ISREG(st.st_mode)) {
      inPlace();
      return;
    }
    if (char* real = realpath(finalPath_.c_str(), nullptr)) {
      target_ = real;
      std::free(real);
    }
    // A rename would split the file from its other hard links or give another user's file a new
    // owner. Root can restore the owner, so it still renames.
    if (st.st_nlink > 1 || (st.st_uid != geteuid() && geteuid() != 0)) {
      inPlace();
      return;
    }
  }
  const std::string folder = FolderOf(target_);
  fd_ = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  int code = errno;
  // These codes mean that O_TMPFILE is not supported here, so a named file is tried; other errors
  // go on to the checks below.
  if (fd_ < 0 && (code == EOPNOTSUPP || code == EISDIR || code == EINVAL)) {
    staging::RemoveStale(folder);
    for (int attempt = 0; fd_ < 0 && attempt < 16; ++attempt) {
      hidden_ = staging::StagedName(target_);
      fd_ = open(hidden_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      code = errno;
      if (fd_ < 0) hidden_.clear();
      if (fd_ < 0 && code != EEXIST) break;
    }
  }
  if (fd_ >= 0) {
    flock(fd_, LOCK_EX);  // held until the staged file is renamed into place
    return;
  }
  if ((code != EACCES && code != EPERM) || !existed_ || access(target_.c_str(), W_OK) != 0)
    FailSystem(code, what);
  inPlace();
}

PendingFile::~PendingFile() {
  Discard();
}

void PendingFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!hidden_.empty()) ::unlink(hidden_.c_str());
  hidden_.clear();
}

void PendingFile::Close() {
  if (fd_ >= 0 && !inPlace_ && fsync(fd_) != 0 && errno != EINVAL)
    FailSystem(errno, "Ошибка записи файла «" + finalPath_ + "»");
}

void PendingFile::Commit() {
  const std::string what = "Не удалось записать файл «" + finalPath_ + "»";
  // The code is passed in because Discard can change errno.
  const auto fail = [&](int code) {
    Discard();
    FailSystem(code, what);
  };
  if (fd_ < 0) fail(EBADF);
  if (inPlace_) {
    const int out = OpenInPlace(target_, old_);
    if (out < 0) fail(errno);
    int code = lseek(fd_, 0, SEEK_SET) < 0 ? errno : 0;
    char buffer[65536];
    while (code == 0) {
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        code = n < 0 ? errno : 0;
        break;
      }
      for (ssize_t done = 0; done < n && code == 0;) {
        const ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
        if (w < 0 && errno != EINTR) code = errno;
        if (w > 0) done += w;
      }
    }
    if (::close(out) != 0 && code == 0 && errno != EINTR) code = errno;
    if (code != 0) fail(code);
    Discard();
    return;
  }
  if (existed_) {
    // Ownership goes before the mode because a chown can clear the set-user and set-group bits. If
    // the full change is refused, the group alone is tried.
    if ((old_.st_uid != geteuid() || old_.st_gid != getegid()) &&
        fchown(fd_, old_.st_uid, old_.st_gid) != 0)
      (void)!fchown(fd_, static_cast<uid_t>(-1), old_.st_gid);
    fchmod(fd_, old_.st_mode & 07777);
  }
  if (hidden_.empty()) {
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
    // A name that already exists is retried with a new one. ENOENT can mean that /proc is not
    // mounted, so the descriptor is then linked directly.
    for (int attempt = 0;; ++attempt) {
      hidden_ = staging::StagedName(target_);
      if (linkat(AT_FDCWD, self, AT_FDCWD, hidden_.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
      int code = errno;
      if (code == ENOENT && linkat(fd_, "", AT_FDCWD, hidden_.c_str(), AT_EMPTY_PATH) == 0) break;
      if (code == ENOENT) code = errno;
      hidden_.clear();
      if (code != EEXIST || attempt == 16) fail(code);
    }
  }
  if (::rename(hidden_.c_str(), target_.c_str()) != 0) fail(errno);
  hidden_.clear();
  Discard();
  const int folder = open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    // Syncing the folder makes the rename itself durable; a failure is ignored, as the new file is
    // already in place.
    fsync(folder);
    ::close(folder);
  }
}

}  // namespace morvapdoc
