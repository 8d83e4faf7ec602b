// The wall clock, read in one place so that what stamps times can be handed
// a fixed one instead (tests, a replayed import).
#pragma once

#include <chrono>
#include <cstdint>

namespace orvane::platform {

// Milliseconds since 1970-01-01 UTC by the system clock.
inline std::int64_t system_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace orvane::platform
