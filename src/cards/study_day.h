// The study day: like common flashcard programs, a learner's day turns over
// at 04:00 local time, so a session past midnight still counts as the
// evening's.
#pragma once

#include <cstdint>

namespace orvane::cards {

inline constexpr std::int64_t kStudyDayStartsAt = 4 * 3600;  // seconds after local midnight

// When the study day holding `now` began, in seconds since 1970-01-01 UTC,
// for a place whose local time is UTC plus `utc_offset` seconds at `now`.
// (Across a daylight-saving change the boundary may be off by the change,
// for that one day.)
std::int64_t study_day_start(std::int64_t now, std::int64_t utc_offset);

}  // namespace orvane::cards
