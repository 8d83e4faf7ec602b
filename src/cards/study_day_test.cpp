/*
 * Checks study_day_start with UTC, positive, negative and half-hour offsets, on both sides of
 * 04:00 local time, and before 1970.
 */
#include "cards/study_day.h"

#include <gtest/gtest.h>

namespace orvane::cards {
namespace {

// 2025-03-10 00:00:00 UTC.
constexpr std::int64_t kMidnightUtc = 1'741'564'800;
constexpr std::int64_t kHour = 3600;

TEST(StudyDay, TurnsOverAt4InTheMorningLocalTime) {
  struct Case {
    const char* name;
    std::int64_t now;
    std::int64_t offset;
    std::int64_t start;
  };
  // One second before the epoch is 23:59:59 of a day whose 04:00 lay 20 hours before the epoch;
  // only floor division gets this, and truncation toward zero would not.
  const Case cases[] = {
      {"UTC, just before 04:00 is still yesterday", kMidnightUtc + 4 * kHour - 1, 0,
       kMidnightUtc - 20 * kHour},
      {"UTC, at 04:00 a new day", kMidnightUtc + 4 * kHour, 0, kMidnightUtc + 4 * kHour},
      {"UTC, late evening", kMidnightUtc + 23 * kHour, 0, kMidnightUtc + 4 * kHour},
      {"UTC+9 (Tokyo): 04:00 local is 19:00 UTC the day before", kMidnightUtc, 9 * kHour,
       kMidnightUtc - 5 * kHour},
      {"UTC-5 (New York): 02:00 UTC is 21:00 local", kMidnightUtc + 2 * kHour, -5 * kHour,
       kMidnightUtc - 15 * kHour},
      {"UTC+5:30 (Delhi), quarter past 04:00 local", kMidnightUtc - 90 * 60 + 15 * 60,
       5 * kHour + 30 * 60, kMidnightUtc - 90 * 60},
      {"before 1970", -1, 0, -20 * kHour},
  };
  for (const Case& c : cases) EXPECT_EQ(study_day_start(c.now, c.offset), c.start) << c.name;
}

}  // namespace
}  // namespace orvane::cards
