#pragma once
// The engine's one writer of output files (it links nothing of the component, which has
// its own). A regular file, or a symlink to one, is replaced atomically: the content goes
// to an anonymous file in the target's folder (O_TMPFILE), linked in and renamed over the
// target only on Commit, so a failure, a crash or kill -9 leaves nothing. Where the folder
// cannot hold an anonymous file, a hidden name is used; a later write to the folder removes
// such a name once its writer is gone. A replaced file keeps its mode and, where allowed,
// its owner. A file with several hard links, another user's file, or a writable file in a
// folder that refuses new names is written in place once the content is complete, and so
// is anything else at the path (a device, a FIFO, a socket), as cp does.
#include <sys/stat.h>

#include <string>

namespace morvapdoc {

class PendingFile {
 public:
  explicit PendingFile(std::string finalPath);  // fails with the system error
  ~PendingFile();                               // discards unless committed
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  // The seekable descriptor the content is written to.
  int Fd() const { return fd_; }
  const std::string& FinalPath() const { return finalPath_; }
  // Ends writing: reports a late write error of the file system.
  void Close();
  // Puts the content in place.
  void Commit();

 private:
  void Discard();

  std::string finalPath_;  // as given, for messages
  std::string target_;     // the file replaced or written
  std::string hidden_;     // the staged name while there is one
  int fd_ = -1;
  bool inPlace_ = false;
  bool existed_ = false;
  struct stat old_ {};
};

}  // namespace morvapdoc
