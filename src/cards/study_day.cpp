#include "cards/study_day.h"

#include "cards/fsrs.h"

namespace orvane::cards {

std::int64_t study_day_start(std::int64_t now, std::int64_t utc_offset) {
  const std::int64_t local = now + utc_offset - kStudyDayStartsAt;
  // Floor division: times before 1970 in local terms still land on the day
  // before, not the day after.
  std::int64_t day = local / kSecondsPerDay;
  if (local % kSecondsPerDay < 0) --day;
  return day * kSecondsPerDay + kStudyDayStartsAt - utc_offset;
}

}  // namespace orvane::cards
