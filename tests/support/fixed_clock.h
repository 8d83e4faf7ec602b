// The instant tests stamp records with, so rows and file names are the same on
// every run.
#pragma once

#include <cstdint>

namespace orvane::test_support {

// 2025-12-06 05:46:40 UTC, in milliseconds.
inline constexpr std::int64_t kNow = 1'765'000'000'000;

// 2022-12-29 12:30:00 UTC, where the scheduler's reference reviews start: in
// milliseconds and in seconds.
inline constexpr std::int64_t kReviewStartMs = 1'672'317'000'000;
inline constexpr std::int64_t kReviewStart = kReviewStartMs / 1000;

}  // namespace orvane::test_support
