#pragma once
// A reader of a FIFO that is there before any writer comes (so that a writer opening without
// blocking finds it) and reads until that writer closes the FIFO, or until nothing came for
// half a minute (a writer that failed), so that a failing test ends.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

namespace kavrinprt::test {

class FifoReader {
 public:
  explicit FifoReader(const std::filesystem::path& fifo)
      : fd_(open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)), thread_([this] { Run(); }) {}
  ~FifoReader() {
    if (thread_.joinable()) Take();
  }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;
  // Waits for the writer to finish; returns what it wrote.
  std::string Take() {
    thread_.join();
    close(fd_);
    return bytes_;
  }

 private:
  void Run() {
    char buffer[65536];
    for (int idle = 0; idle < 600; ++idle) {
      pollfd p{fd_, POLLIN, 0};
      poll(&p, 1, 50);
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n > 0) {
        bytes_.append(buffer, static_cast<size_t>(n));
        idle = 0;
      }
      if (n == 0 && !bytes_.empty()) return;  // the writer has closed it
    }
  }

  int fd_;
  std::string bytes_;
  std::thread thread_;
};

}  // namespace kavrinprt::test
