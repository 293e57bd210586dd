#pragma once
// The one holder of an open file descriptor: closed when the holder goes, moved, never copied.
#include <unistd.h>

namespace kavrinprt {

class Fd {
 public:
  Fd() = default;
  // Takes `fd` (an open descriptor, or -1 for none).
  explicit Fd(int fd) noexcept : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int Get() const noexcept { return fd_; }
  bool IsOpen() const noexcept { return fd_ >= 0; }
  // Hands the descriptor over to the caller; the holder then holds none.
  int Release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held (its failure is of no use after the last read) and takes `fd`.
  void Reset(int fd = -1) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace kavrinprt
