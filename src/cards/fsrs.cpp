/*
 * Computes FSRS memory updates and schedules for one card at a time, keeping no state beyond the
 * settings and card passed in. review first updates stability and difficulty by one of three
 * paths: a new card's first review, a review within the same whole day, or a review after whole
 * days that uses the forgetting curve. It then picks the next state and wait, either a learning or
 * relearning step through through_steps or a day interval from interval_days. next_intervals runs
 * review once per rating on the same card and time, so its four previews match what each rating
 * would do.
 */
#include "cards/fsrs.h"

#include <algorithm>
#include <cmath>

namespace orvane::cards {
namespace {

constexpr double kMinStability = 0.001;
constexpr double kMinDifficulty = 1.0;
constexpr double kMaxDifficulty = 10.0;

// The forgetting curve R(t, S) = (1 + factor * t / S)^decay, whose factor is
// chosen so that R(S, S) = 0.9 for every decay.
double decay_of(const SchedulerSettings& s) {
  // The decay is the negated last weight, -0.1542 with the default weights.
  return -s.weights[20];
}
double factor_of(const SchedulerSettings& s) {
  // Solves (1 + f)^decay = 0.9 for f; with the default decay of -0.1542 this gives about 0.98.
  return std::pow(0.9, 1.0 / decay_of(s)) - 1.0;
}

double clamp_stability(double stability) {
  // Keeps stability positive, so retrievability never divides by zero, even for a new card's
  // stored 0.
  return std::max(stability, kMinStability);
}
double clamp_difficulty(double difficulty) {
  return std::clamp(difficulty, kMinDifficulty, kMaxDifficulty);
}

double grade(Rating rating) {
  // Again, Hard, Good and Easy become 1 to 4, the enum's own values.
  return static_cast<double>(static_cast<int>(rating));
}

double initial_stability(const SchedulerSettings& s, Rating rating) {
  // Ratings 1 to 4 pick weights 0 to 3, so with the default weights Again starts at 0.212 and Easy
  // at 8.2956.
  return clamp_stability(s.weights[static_cast<int>(rating) - 1]);
}

// Unclamped: the mean reversion pulls towards the Easy value as the formula
// gives it, below 1 with the default weights.
double initial_difficulty_raw(const SchedulerSettings& s, Rating rating) {
  const auto& w = s.weights;
  // Again (grade 1) gives exactly w[4], 6.4133 by default; Easy gives 6.4133 - e^(0.8334*3) + 1,
  // about -4.77, which review clamps to 1.
  return w[4] - std::exp(w[5] * (grade(rating) - 1.0)) + 1.0;
}

double next_difficulty(const SchedulerSettings& s, double difficulty, Rating rating) {
  const auto& w = s.weights;
  // Good leaves delta at 0, Again makes it 2*w[6] and Easy makes it -w[6].
  const double delta = -w[6] * (grade(rating) - 3.0);
  // Scales the step by the room left below 10, so rises shrink as difficulty nears the top.
  const double damped = difficulty + (10.0 - difficulty) * delta / 9.0;
  // Mean reversion: w[7] of the result comes from the unclamped Easy starting difficulty, the rest
  // from the damped value.
  const double reverted = w[7] * initial_difficulty_raw(s, Rating::kEasy) + (1.0 - w[7]) * damped;
  return clamp_difficulty(reverted);
}

// A review on the same day as the last one: the short-term formula, which
// never lowers stability for Good or Easy.
double short_term_stability(const SchedulerSettings& s, double stability, Rating rating) {
  const auto& w = s.weights;
  // The factor falls as stability grows, through the stability^-w[19] term.
  double increase = std::exp(w[17] * (grade(rating) - 3.0 + w[18])) * std::pow(stability, -w[19]);
  if (rating == Rating::kGood || rating == Rating::kEasy) increase = std::max(increase, 1.0);
  return clamp_stability(stability * increase);
}

double recall_stability(const SchedulerSettings& s, double difficulty, double stability,
                        double recall, Rating rating) {
  const auto& w = s.weights;
  // The penalty and the bonus multiply only the growth term that is added to 1, not the current
  // stability.
  const double hard_penalty = rating == Rating::kHard ? w[15] : 1.0;
  const double easy_bonus = rating == Rating::kEasy ? w[16] : 1.0;
  // Lower recall at review time means more growth; at recall 1 the last bracket is 0 and stability
  // stays as it was.
  return stability *
         (1.0 + std::exp(w[8]) * (11.0 - difficulty) * std::pow(stability, -w[9]) *
                    (std::exp((1.0 - recall) * w[10]) - 1.0) * hard_penalty * easy_bonus);
}

double forget_stability(const SchedulerSettings& s, double difficulty, double stability,
                        double recall) {
  const auto& w = s.weights;
  const double long_term = w[11] * std::pow(difficulty, -w[12]) *
                           (std::pow(stability + 1.0, w[13]) - 1.0) *
                           std::exp((1.0 - recall) * w[14]);
  // Caps the post-lapse value; with the default w[17] and w[18] the cap is about stability / 1.05,
  // so Again cannot keep stability at its old level.
  const double short_term = stability / std::exp(w[17] * w[18]);
  return std::min(long_term, short_term);
}

double long_term_stability(const SchedulerSettings& s, double difficulty, double stability,
                           double recall, Rating rating) {
  // Again takes the forgetting formula and every other rating the recall one, and both results are
  // floored at kMinStability.
  return clamp_stability(rating == Rating::kAgain
                             ? forget_stability(s, difficulty, stability, recall)
                             : recall_stability(s, difficulty, stability, recall, rating));
}

// Whole days at the desired retention, rounded half to even, 1 day at least.
std::int64_t interval_days(const SchedulerSettings& s, double stability) {
  const double decay = decay_of(s);
  // Inverts the forgetting curve at desired_retention; at the default 0.9 the bracket equals the
  // factor, so days equals stability, e.g. 8.2956 gives 8.
  const double days = stability / factor_of(s) * (std::pow(s.desired_retention, 1.0 / decay) - 1.0);
  const auto rounded = static_cast<std::int64_t>(std::nearbyint(days));
  // A maximum below 1 is raised to 1 so the clamp bounds stay ordered.
  return std::clamp<std::int64_t>(rounded, 1, std::max<std::int64_t>(s.maximum_interval_days, 1));
}

// Hard on the first step waits between the first two steps (or 1.5 times a
// single step), otherwise repeats the current step.
std::int64_t hard_step(const std::vector<std::int64_t>& steps, std::int64_t step) {
  // With steps {60, 600}, Hard at step 0 waits (60 + 600) / 2 = 330 s, and a lone 600 s step gives
  // 900 s; integer division truncates.
  if (step == 0 && steps.size() == 1) return steps[0] * 3 / 2;
  if (step == 0) return (steps[0] + steps[1]) / 2;
  // A step past the end of the list reuses the last step.
  return steps[static_cast<std::size_t>(
      std::min<std::int64_t>(step, static_cast<std::int64_t>(steps.size()) - 1))];
}

// Seconds until the next review, and the state and step that go with it.
struct Next {
  CardState state;
  std::int64_t step;
  std::int64_t seconds;
  // 0 while the card is in steps; seconds always holds the full wait that review adds to now.
  std::int64_t days;
};

Next graduate(const SchedulerSettings& s, double stability) {
  const std::int64_t days = interval_days(s, stability);
  // Graduating resets the step to 0.
  return {CardState::kReview, 0, days * kSecondsPerDay, days};
}

Next through_steps(const SchedulerSettings& s, const std::vector<std::int64_t>& steps,
                   CardState stepping, std::int64_t step, double stability, Rating rating) {
  const auto count = static_cast<std::int64_t>(steps.size());
  // Empty steps graduate on any rating, and a stored step at or past the end of the list graduates
  // on anything but Again.
  if (steps.empty() || (step >= count && rating != Rating::kAgain)) return graduate(s, stability);
  switch (rating) {
    case Rating::kAgain:
      // Again restarts at the first step.
      return {stepping, 0, steps[0], 0};
    case Rating::kHard:
      return {stepping, step, hard_step(steps, step), 0};
    case Rating::kGood:
      // Good on the last step graduates: with {60, 600}, Good at step 1 goes to Review.
      if (step + 1 >= count) return graduate(s, stability);
      return {stepping, step + 1, steps[static_cast<std::size_t>(step + 1)], 0};
    case Rating::kEasy:
      return graduate(s, stability);
  }
  // Reached only for a Rating value outside the four enumerators.
  return graduate(s, stability);
}

}  // namespace

std::string_view state_name(CardState state) {
  switch (state) {
    case CardState::kNew:
      return "new";
    case CardState::kLearning:
      return "learning";
    case CardState::kReview:
      return "review";
    case CardState::kRelearning:
      return "relearning";
  }
  // Reached only for a value outside the four enumerators.
  return "new";
}

std::optional<CardState> state_from_name(std::string_view name) {
  // Looks the name up through state_name, so parsing and naming can't drift apart; the match is
  // exact and case-sensitive.
  for (auto state :
       {CardState::kNew, CardState::kLearning, CardState::kReview, CardState::kRelearning}) {
    if (state_name(state) == name) return state;
  }
  return std::nullopt;
}

std::optional<Rating> rating_from_number(std::int64_t number) {
  if (number < 1 || number > 4) return std::nullopt;
  // Casts only after the range check, so the result is one of the four enumerators.
  return static_cast<Rating>(number);
}

double retrievability(const SchedulerSettings& settings, double elapsed_days, double stability) {
  // Elapsed 0 gives 1, and elapsed equal to stability gives 0.9.
  return std::pow(1.0 + factor_of(settings) * elapsed_days / clamp_stability(stability),
                  decay_of(settings));
}

Memory review(const SchedulerSettings& settings, const Memory& card, Rating rating,
              std::int64_t now) {
  // Starting from a copy keeps the fields review doesn't set and the counters it increments.
  Memory next = card;
  // Whole days since the last review, as the forgetting curve counts them.
  const std::int64_t elapsed_days =
      card.last_review_at ? std::max<std::int64_t>(0, (now - *card.last_review_at) / kSecondsPerDay)
                          : 0;

  // A new card ignores elapsed time and any stored stability or difficulty.
  if (card.state == CardState::kNew) {
    next.stability = initial_stability(settings, rating);
    next.difficulty = clamp_difficulty(initial_difficulty_raw(settings, rating));
    next.learning_step = 0;
  } else if (elapsed_days < 1) {
    // Less than one whole day, or a now before the last review, takes the short-term formula.
    next.stability = short_term_stability(settings, card.stability, rating);
    next.difficulty = next_difficulty(settings, card.difficulty, rating);
  } else {
    const double recall =
        retrievability(settings, static_cast<double>(elapsed_days), card.stability);
    next.stability = long_term_stability(settings, card.difficulty, card.stability, recall, rating);
    next.difficulty = next_difficulty(settings, card.difficulty, rating);
  }

  Next scheduled{};
  switch (card.state) {
    case CardState::kNew:
      // A new card enters the learning steps at step 0, whatever step it has stored.
      scheduled = through_steps(settings, settings.learning_steps, CardState::kLearning, 0,
                                next.stability, rating);
      break;
    case CardState::kLearning:
      scheduled = through_steps(settings, settings.learning_steps, CardState::kLearning,
                                card.learning_step, next.stability, rating);
      break;
    case CardState::kRelearning:
      scheduled = through_steps(settings, settings.relearning_steps, CardState::kRelearning,
                                card.learning_step, next.stability, rating);
      break;
    case CardState::kReview:
      // A lapse from Review goes to the first relearning step; with no relearning steps even Again
      // graduates straight to a day interval.
      if (rating == Rating::kAgain && !settings.relearning_steps.empty()) {
        scheduled = {CardState::kRelearning, 0, settings.relearning_steps[0], 0};
      } else {
        scheduled = graduate(settings, next.stability);
      }
      break;
  }

  // Only Again on a card in Review counts as a lapse, so Again during learning or relearning
  // doesn't.
  if (card.state == CardState::kReview && rating == Rating::kAgain) ++next.lapses;
  ++next.reps;
  next.state = scheduled.state;
  next.learning_step = scheduled.step;
  next.scheduled_days = scheduled.days;
  // The wait is counted from this review's time, not from the old due time.
  next.due_at = now + scheduled.seconds;
  next.last_review_at = now;
  return next;
}

std::array<std::int64_t, 4> next_intervals(const SchedulerSettings& settings, const Memory& card,
                                           std::int64_t now) {
  std::array<std::int64_t, 4> out{};
  for (int r = 1; r <= 4; ++r) {
    // Each call reviews the unchanged card at the same now, so the four entries don't affect one
    // another.
    out[static_cast<std::size_t>(r - 1)] =
        review(settings, card, static_cast<Rating>(r), now).due_at - now;
  }
  return out;
}

}  // namespace orvane::cards
