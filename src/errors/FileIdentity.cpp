/*
 * Takes file identities for caches and remembers, per thread, what one request has learnt of each
 * path. Scopes form a stack through outer_: the constructor puts itself on top, and End gives the
 * place back to the scope outside it. Lookups in a scope go to known_, one record per path, which
 * Stat, KnowOutcome and Keep fill and Forget drops. The free functions at the end use the current
 * scope and fall back to a plain stat when there is none.
 */
#include "errors/FileIdentity.h"

#include <cerrno>

#include "common/FileSettle.h"

namespace kavrinprt {

namespace {

thread_local RequestFiles* tRequest = nullptr;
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

// An `after` that could not be taken is empty and compares unequal, so a failed fstat means the
// result is not kept.
bool MayKeep(const FileIdentity& before, const std::optional<FileIdentity>& after) {
  return filesettle::Settled(static_cast<int64_t>(before.changed.tv_sec) * 1'000'000'000 +
                             before.changed.tv_nsec) &&
         after == before;
}

RequestFiles::RequestFiles() : outer_(tRequest), open_(true) {
  tRequest = this;
}

RequestFiles::~RequestFiles() {
  End();
}

RequestFiles* RequestFiles::Current() {
  return tRequest;
}

// May be called early and again by the destructor; `open_` makes the second call do nothing.
void RequestFiles::End() {
  if (!open_) return;
  open_ = false;
  // Restores the outer scope only when this one is on top, so that ending an outer scope first
  // does not displace an inner one.
  if (tRequest == this) tRequest = outer_;
  known_.clear();
}

// Returns -1 when nothing is known, else 0 or an errno; `st` is filled only for 0.
int RequestFiles::KnownStat(const std::string& path, bool follow, struct stat& st) const {
  auto it = known_.find(path);
  if (it == known_.end()) return -1;
  const Known& k = it->second;
  // A path that is no link stats the same either way.
  const bool linkOnly = follow && k.statError < 0 && k.linkError == 0 && !S_ISLNK(k.linkSt.st_mode);
  const int error = linkOnly ? 0 : follow ? k.statError : k.linkError;
  if (error == 0) st = linkOnly || !follow ? k.linkSt : k.st;
  return error;
}

// Failures are remembered as well: after a first ENOENT the path stays missing for this scope,
// even if the file appears, until it is forgotten.
int RequestFiles::Stat(const std::string& path, bool follow, struct stat& st) {
  if (const int known = KnownStat(path, follow, st); known >= 0) return known;
  Known& k = known_[path];
  int& error = follow ? k.statError : k.linkError;
  struct stat& taken = follow ? k.st : k.linkSt;
  const int result = follow ? ::stat(path.c_str(), &taken) : ::lstat(path.c_str(), &taken);
  error = result == 0 ? 0 : errno;
  if (error == 0) st = taken;
  return error;
}

void RequestFiles::KnowLinkStat(const std::string& path, const struct stat& st) {
  Known& k = known_[path];
  k.linkError = 0;
  k.linkSt = st;
}

std::optional<int> RequestFiles::Outcome(int kind, const std::string& path) const {
  auto it = known_.find(path);
  if (it == known_.end()) return std::nullopt;
  auto found = it->second.outcomes.find(kind);
  if (found == it->second.outcomes.end()) return std::nullopt;
  return found->second;
}

void RequestFiles::KnowOutcome(int kind, const std::string& path, int outcome) {
  known_[path].outcomes[kind] = outcome;
}

// The type is erased, so a caller must cast back to the type that was stored under this kind.
std::shared_ptr<const void> RequestFiles::Kept(int kind, const std::string& path) const {
  auto it = known_.find(path);
  if (it == known_.end()) return nullptr;
  auto found = it->second.kept.find(kind);
  return found == it->second.kept.end() ? nullptr : found->second;
}

void RequestFiles::Keep(int kind, const std::string& path, std::shared_ptr<const void> object) {
  known_[path].kept[kind] = std::move(object);
}

// Drops the stats, outcomes and kept objects together, since a changed file may invalidate each of
// them.
void RequestFiles::Forget(const std::string& path) {
  known_.erase(path);
}

int StatInRequest(const std::string& path, struct stat& st) {
  if (RequestFiles* request = RequestFiles::Current()) return request->Stat(path, true, st);
  return ::stat(path.c_str(), &st) == 0 ? 0 : errno;
}

std::optional<FileIdentity> IdentityInRequest(const std::string& path) {
  struct stat st;
  if (StatInRequest(path, st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return IdentityOf(st);
}

}  // namespace kavrinprt
