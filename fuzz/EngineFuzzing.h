#pragma once
// Helpers of the engine fuzz targets: a scratch folder of the process and the listing that
// shows what a call left behind.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzzing {

namespace fs = std::filesystem;

// A private scratch folder, removed when the process ends.
inline const fs::path& Scratch() {
  static const fs::path folder = [] {
    fs::path p = fs::temp_directory_path() / ("kavrinprt-fuzz-" + std::to_string(getpid()));
    fs::create_directories(p);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(Scratch(), ec);
    });
    return p;
  }();
  return folder;
}

inline std::vector<fs::path> Listing(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) out.push_back(entry.path());
  return out;
}

inline void Empty(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
}

}  // namespace fuzzing
