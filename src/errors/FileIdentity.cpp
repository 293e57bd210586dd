#include "errors/FileIdentity.h"

namespace kavrinprt {

namespace {
// File times advance in ticks of a coarse clock: a file changed less than this long ago
// could change again without its times changing.
constexpr long kSettleMilliseconds = 100;
}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return IdentityOf(st);
}

std::optional<FileIdentity> IdentityOfOpen(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return std::nullopt;
  return IdentityOf(st);
}

bool MayKeep(const FileIdentity& before, const std::optional<FileIdentity>& after) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const long long elapsedMs = (now.tv_sec - before.changed.tv_sec) * 1000LL +
                              (now.tv_nsec - before.changed.tv_nsec) / 1000000;
  return elapsedMs >= kSettleMilliseconds && after == before;
}

}  // namespace kavrinprt
