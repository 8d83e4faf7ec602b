// The spaced-repetition scheduler: FSRS-6 with learning and relearning steps.
//
// Pure: a card's memory state, a rating and the time of the review go in, the
// next memory state comes out. No I/O, no clock, no randomness (intervals are
// not fuzzed), so the same inputs always give the same schedule. Times are
// whole seconds since 1970-01-01 UTC, intervals whole seconds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "result.h"

namespace orvane::cards {

enum class CardState { kNew, kLearning, kReview, kRelearning };
enum class Rating { kAgain = 1, kHard = 2, kGood = 3, kEasy = 4 };

inline constexpr std::int64_t kSecondsPerDay = 86'400;

// "new", "learning", "review", "relearning".
std::string_view state_name(CardState state);
std::optional<CardState> state_from_name(std::string_view name);
// 1..4, anything else is no rating.
std::optional<Rating> rating_from_number(std::int64_t number);

// What the scheduler knows of one card. A new card has no stability,
// difficulty or last review yet (they read 0 and none).
struct Memory {
  CardState state = CardState::kNew;
  std::int64_t due_at = 0;
  double stability = 0;
  double difficulty = 0;
  std::int64_t reps = 0;
  std::int64_t lapses = 0;
  std::int64_t learning_step = 0;
  std::int64_t scheduled_days = 0;
  std::optional<std::int64_t> last_review_at;

  bool operator==(const Memory&) const = default;
};

inline constexpr std::array<double, 21> kDefaultWeights = {
    0.212,  1.2931, 2.3065, 8.2956, 6.4133, 0.8334, 3.0194, 0.001,  1.8722, 0.1666, 0.796,
    1.4835, 0.0614, 0.2629, 1.6483, 0.6014, 1.8729, 0.5425, 0.0912, 0.0658, 0.1542};

inline constexpr double kMinRetention = 0.70;
inline constexpr double kMaxRetention = 0.97;

struct SchedulerSettings {
  std::array<double, 21> weights = kDefaultWeights;
  double desired_retention = 0.9;  // kMinRetention..kMaxRetention
  std::vector<std::int64_t> learning_steps = {60, 600};
  std::vector<std::int64_t> relearning_steps = {600};
  std::int64_t maximum_interval_days = 36'500;
};

// The probability of recall `elapsed_days` after the last review of a card of
// this stability.
double retrievability(const SchedulerSettings& settings, double elapsed_days, double stability);

// The card after a review at `now` (which should not be before its last
// review; a review "from the past" counts as on the same day).
Memory review(const SchedulerSettings& settings, const Memory& card, Rating rating,
              std::int64_t now);

// The interval each rating (Again, Hard, Good, Easy) would give at `now`.
std::array<std::int64_t, 4> next_intervals(const SchedulerSettings& settings, const Memory& card,
                                           std::int64_t now);

}  // namespace orvane::cards
