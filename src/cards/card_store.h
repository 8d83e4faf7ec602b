// The learner's flashcards and their review log, kept in the library
// database.
//
// Every operation opens its own connection to the library in the given
// directory and drops it before returning; a review and its log row are
// written in one transaction, so the log always holds what undo needs. Times
// passed in are milliseconds since 1970-01-01 UTC (the command's clock); the
// records hold whole seconds. Fronts and backs are stored as given (Markdown).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cards/fsrs.h"
#include "cards/records.h"
#include "library/sqlite.h"
#include "result.h"

namespace orvane::cards {

// Longest front or back, in characters (code points).
inline constexpr std::size_t kMaxSideChars = 20'000;
// The library setting that holds the desired retention ("0.9").
inline constexpr std::string_view kRetentionSetting = "cards.desired_retention";

struct NewCard {
  std::string front;
  std::string back;
  std::optional<std::string> document_id;
  std::vector<std::string> source_chunk_ids;
};

// A blank front, or a side longer than kMaxSideChars, is refused with its
// code. With passages named, the card keeps their text and the first one's
// section title as its source, and takes their document when none is given;
// ids no longer in the library are kept but add no text. A document id not
// in the library fails with SQLite's foreign-key text.
Result<Card> create_card(const std::filesystem::path& directory, const NewCard& card,
                         std::int64_t now_ms);

// Replaces the sides given; an unknown id fails with errc::kCardUnknown.
Result<Card> update_card(const std::filesystem::path& directory, std::string_view id,
                         const std::optional<std::string>& front,
                         const std::optional<std::string>& back, std::int64_t now_ms);

// Removes the card and its review log; an unknown id fails as above.
Result<void> delete_card(const std::filesystem::path& directory, std::string_view id);

// Newest first. A state other than the four names fails with
// errc::kCardUnknownState.
Result<std::vector<Card>> list_cards(const std::filesystem::path& directory,
                                     const std::optional<std::string>& document_id,
                                     const std::optional<std::string>& state);

// Cards due at now (new cards are due from their creation): learning and
// relearning cards first, then the rest, each by due time; at most `limit`.
Result<std::vector<ScheduledCard>> due_cards(const std::filesystem::path& directory,
                                             std::size_t limit,
                                             const std::optional<std::string>& document_id,
                                             std::int64_t now_ms);

// Schedules the card for the rating (1 Again .. 4 Easy; anything else fails
// with errc::kCardBadRating) and logs the review with the card as it was.
// The answer carries the intervals of the following review, counted from
// the new due time.
Result<ScheduledCard> review_card(const std::filesystem::path& directory, std::string_view id,
                                  std::int64_t rating, std::int64_t answer_ms, std::int64_t now_ms);

// Removes the newest log row and puts its card back exactly as it was
// before that review; fails with errc::kCardNothingToUndo on an empty log.
Result<Card> undo_last_review(const std::filesystem::path& directory);

// Counts for the review panel. `day_start` is when the learner's current
// study day began (study_day_start), in seconds.
Result<CardStats> card_stats(const std::filesystem::path& directory, std::int64_t now_ms,
                             std::int64_t day_start);

// The scheduler's settings for this library: the defaults with the stored
// desired retention when it is a number within kMinRetention..kMaxRetention.
Result<SchedulerSettings> load_scheduler_settings(library::Database& db);
// Stores a desired retention; one outside the range fails with
// errc::kCardBadRetention.
Result<void> save_desired_retention(const std::filesystem::path& directory, double retention);

Result<Card> load_card(library::Database& db, std::string_view id);

}  // namespace orvane::cards
