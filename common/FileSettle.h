#pragma once
// The one rule of the file-keyed caches of the engine and the component: file times advance
// in ticks of a coarse clock, so what was read from a file is kept only once the file has not
// changed for 100 ms; until then it could change again without its times changing.
// Header-only, so that the engine, which links nothing of the component, compiles it in.
#include <time.h>

#include <cstdint>

namespace filesettle {

inline constexpr int64_t kSettleNanoseconds = 100'000'000;

// The file last changed (its ctime, in nanoseconds since the epoch) at least the settling
// time ago.
inline bool Settled(int64_t changedNs) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec - changedNs >=
         kSettleNanoseconds;
}

}  // namespace filesettle
