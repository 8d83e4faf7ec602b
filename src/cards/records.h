// The records the card commands answer: Card (one flashcard with its
// schedule), ScheduledCard (a card with the interval each rating would give
// it next) and CardStats (the counts the review panel shows). Plain values,
// each declaring its JSON form once (record.h). Times are whole seconds since
// 1970-01-01 UTC, intervals whole seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "record.h"

namespace orvane::cards {

struct Card {
  std::string id;  // "card-{millis}-{pid}-{counter}"
  std::optional<std::string> document_id;
  std::string front;  // Markdown
  std::string back;   // Markdown
  std::vector<std::string> source_chunk_ids;
  std::string source_section_title;  // empty: no source, or a passage without a section
  std::string source_text;           // the passage as it read when the card was made
  std::string state;                 // "new", "learning", "review", "relearning"
  std::int64_t due_at = 0;
  double stability = 0;
  double difficulty = 0;
  std::int64_t reps = 0;
  std::int64_t lapses = 0;
  std::int64_t learning_step = 0;
  std::int64_t scheduled_days = 0;
  std::optional<std::int64_t> last_review_at;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  bool operator==(const Card&) const = default;

  static constexpr std::string_view record_name = "Card";
  static constexpr auto fields =
      std::tuple{field("id", &Card::id),
                 field("document_id", &Card::document_id),
                 field("front", &Card::front),
                 field("back", &Card::back),
                 field("source_chunk_ids", &Card::source_chunk_ids),
                 field("source_section_title", &Card::source_section_title),
                 field("source_text", &Card::source_text),
                 field("state", &Card::state, R"("new" | "learning" | "review" | "relearning")"),
                 field("due_at", &Card::due_at),
                 field("stability", &Card::stability),
                 field("difficulty", &Card::difficulty),
                 field("reps", &Card::reps),
                 field("lapses", &Card::lapses),
                 field("learning_step", &Card::learning_step),
                 field("scheduled_days", &Card::scheduled_days),
                 field("last_review_at", &Card::last_review_at),
                 field("created_at", &Card::created_at),
                 field("updated_at", &Card::updated_at)};
};

// A card and, for Again, Hard, Good and Easy in that order, the seconds until
// it would be due again if rated so at its next review.
struct ScheduledCard {
  Card card;
  std::vector<std::int64_t> next_intervals;

  bool operator==(const ScheduledCard&) const = default;

  static constexpr std::string_view record_name = "ScheduledCard";
  static constexpr auto fields = std::tuple{
      field("card", &ScheduledCard::card), field("next_intervals", &ScheduledCard::next_intervals)};
};

struct CardStats {
  std::int64_t due_now = 0;    // due at this moment (what a session would show)
  std::int64_t due_today = 0;  // due before the next study day starts (04:00 local)
  std::int64_t new_cards = 0;
  std::int64_t learning = 0;  // learning and relearning
  std::int64_t review = 0;
  std::int64_t reviews_today = 0;
  // Of the last 30 days' reviews of cards in the Review state, the share
  // rated Hard, Good or Easy; none when there were none.
  std::optional<double> retention_30d;
  std::optional<std::int64_t> next_due_at;  // the earliest due time after now

  bool operator==(const CardStats&) const = default;

  static constexpr std::string_view record_name = "CardStats";
  static constexpr auto fields = std::tuple{field("due_now", &CardStats::due_now),
                                            field("due_today", &CardStats::due_today),
                                            field("new_cards", &CardStats::new_cards),
                                            field("learning", &CardStats::learning),
                                            field("review", &CardStats::review),
                                            field("reviews_today", &CardStats::reviews_today),
                                            field("retention_30d", &CardStats::retention_30d),
                                            field("next_due_at", &CardStats::next_due_at)};
};

// What one click on a quiz made: the cards, and the blocks of its text that
// made none.
struct MadeCards {
  std::vector<Card> cards;
  std::vector<std::string> unparsed;

  static constexpr std::string_view record_name = "MadeCards";
  static constexpr auto fields =
      std::tuple{field("cards", &MadeCards::cards), field("unparsed", &MadeCards::unparsed)};
};

}  // namespace orvane::cards
