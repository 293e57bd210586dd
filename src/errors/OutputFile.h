#pragma once
// The one writer of output files (documents, reports, diagnostic copies, settings, templates).
//
// A regular file, or a symlink to one, is replaced atomically: the content goes to an
// anonymous file in the target's folder (O_TMPFILE), which is linked in and renamed over the
// target only when complete, so a crash or kill -9 leaves nothing behind. Where the folder
// cannot hold an anonymous file, a hidden name is used instead; a later write to the same
// folder removes such a name once nobody holds it. A replaced file keeps its mode and, where
// the process may set it, its owner and group. A file with several hard links, one owned by
// someone else, or one in a folder that refuses new names is written in place instead, after
// the content is complete. Anything else at the path (a device, a FIFO, a socket) is opened
// and written in place, as cp does.
#include <sys/stat.h>

#include <string>
#include <string_view>

namespace kavrinprt {

class OutputFile {
 public:
  enum class Kind {
    Shared,   // mode from the umask, an existing file's mode and owner kept
    Private,  // always 0600; a symlink at the path is replaced, never followed
  };
  // How the content is staged before it is put in place (tests choose the named form).
  enum class Staging { Anonymous, Named };

  OutputFile() = default;
  ~OutputFile();  // discards the content unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Prepares writing `path`. Returns 0 or the errno of the failure.
  int Open(const std::string& path, Kind kind = Kind::Shared,
           Staging staging = Staging::Anonymous);
  // The seekable descriptor the content is written to.
  int Fd() const { return fd_; }
  // Puts the content in place. Returns 0 or the errno of the failure; on failure the target
  // is as it was.
  int Commit();

 private:
  void Discard();

  std::string target_;   // the file replaced or written
  std::string hidden_;   // the staged file's name while it has one
  int fd_ = -1;
  bool inPlace_ = false;
  bool existed_ = false;
  bool private_ = false;
  struct stat old_ {};
};

// Writes `bytes` as the whole content of `path`. Returns 0 or the errno of the failure.
int WriteWholeFile(const std::string& path, std::string_view bytes,
                   OutputFile::Kind kind = OutputFile::Kind::Shared);
// Writes all of `bytes` to `fd`, through short writes and interruptions. Returns 0 or errno.
int WriteAll(int fd, std::string_view bytes);

}  // namespace kavrinprt
