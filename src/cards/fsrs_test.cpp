/*
 * Checks review against fixed expected numbers under default settings: a long run of reviews each
 * made at its due time, the four possible first ratings of a new card, and the memory state after
 * reviews at set day gaps.
 */
#include "cards/fsrs.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fixed_clock.h"

namespace orvane::cards {
namespace {

using test_support::kReviewStart;

// A card never reviewed, due at `due`.
Memory new_card(std::int64_t due) {
  Memory card;
  card.due_at = due;
  return card;
}

constexpr Rating kAgain = Rating::kAgain;
constexpr Rating kHard = Rating::kHard;
constexpr Rating kGood = Rating::kGood;
constexpr Rating kEasy = Rating::kEasy;

// Each review at the time the previous one set as due: the scheduled whole
// days, as (due - last review) floors them.
TEST(Fsrs, ReviewsAtTheirDueTimesGiveTheReferenceIntervals) {
  const SchedulerSettings settings;
  const std::vector<Rating> ratings = {kGood,  kGood, kGood, kGood, kGood, kGood, kAgain,
                                       kAgain, kGood, kGood, kGood, kGood, kGood};
  // The first Again lapses from Review into the single 600 s relearning step and the second
  // repeats it, both 0 days; the Good after them graduates at 2 days.
  const std::vector<std::int64_t> expected = {0, 2, 11, 46, 163, 498, 0, 0, 2, 4, 7, 12, 21};
  Memory card = new_card(kReviewStart);
  std::vector<std::int64_t> intervals;
  for (Rating rating : ratings) {
    const std::int64_t at = card.due_at;
    card = review(settings, card, rating, at);
    intervals.push_back((card.due_at - at) / kSecondsPerDay);
    EXPECT_EQ(card.scheduled_days, intervals.back());
  }
  EXPECT_EQ(intervals, expected);
  EXPECT_EQ(card.reps, 13);
  // Only the first Again found the card in Review, so there is one lapse.
  EXPECT_EQ(card.lapses, 1);
}

TEST(Fsrs, FirstReviewOfANewCard) {
  const SchedulerSettings settings;
  struct Case {
    Rating rating;
    double stability;
    double difficulty;
    std::int64_t days;
    CardState state;
    std::int64_t due_in;
  };
  // Hard waits halfway between the 60 s and 600 s steps; Easy skips the steps, and its 8.2956 days
  // of stability round to 8.
  const Case cases[] = {
      {kAgain, 0.212, 6.4133, 0, CardState::kLearning, 60},
      {kHard, 1.2931, 5.11217071, 0, CardState::kLearning, 330},
      {kGood, 2.3065, 2.11810397, 0, CardState::kLearning, 600},
      {kEasy, 8.2956, 1.0, 8, CardState::kReview, 8 * kSecondsPerDay},
  };
  for (const Case& c : cases) {
    const Memory card = review(settings, new_card(kReviewStart), c.rating, kReviewStart);
    SCOPED_TRACE(static_cast<int>(c.rating));
    EXPECT_NEAR(card.stability, c.stability, 1e-8);
    EXPECT_NEAR(card.difficulty, c.difficulty, 1e-8);
    EXPECT_EQ(card.scheduled_days, c.days);
    EXPECT_EQ(card.state, c.state);
    EXPECT_EQ(card.due_at - kReviewStart, c.due_in);
    EXPECT_EQ(card.last_review_at, kReviewStart);
  }
}

TEST(Fsrs, MemoryStateAfterReviewsAtGivenDayGaps) {
  const SchedulerSettings settings;
  const std::vector<Rating> ratings = {kAgain, kGood, kGood, kGood, kGood, kGood};
  // The two leading gaps of 0 exercise the new-card and same-day paths, and the later gaps the
  // long-term one.
  const std::vector<std::int64_t> gaps = {0, 0, 1, 3, 8, 21};
  Memory card = new_card(kReviewStart);
  std::int64_t at = kReviewStart;
  for (std::size_t i = 0; i < ratings.size(); ++i) {
    at += gaps[i] * kSecondsPerDay;
    card = review(settings, card, ratings[i], at);
  }
  EXPECT_NEAR(card.stability, 53.62691, 1e-4);
  EXPECT_NEAR(card.difficulty, 6.3574867, 1e-4);
}

}  // namespace
}  // namespace orvane::cards
