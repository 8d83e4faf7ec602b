/*
 * Stores flashcards in the library database and drives their spaced-repetition schedule. The
 * public functions validate their input, then open the database themselves, except load_card and
 * load_scheduler_settings, which take an open one. Rows become Cards through one column list,
 * kColumns, which read_card_row reads in that exact order. Scheduling goes through Memory:
 * memory_of copies a card's schedule out, review or next_intervals work on it, and apply copies
 * the result back. A review logs the card's old schedule and writes the new one in one
 * transaction. That log is what lets undo_last_review restore the newest review and delete it.
 */
#include "cards/card_store.h"

#include <charconv>
#include <string>

#include "library/database.h"
#include "library/string_list.h"
#include "text/unicode.h"

namespace orvane::cards {
namespace {

using library::Database;
using library::Statement;

// read_card_row reads these columns by position, so adding or moving one means changing both
// places. The trailing space lets callers append a WHERE clause directly.
constexpr std::string_view kColumns =
    "SELECT id, document_id, front, back, source_chunk_ids_json, source_section_title, "
    "source_text, state, due_at, stability, difficulty, reps, lapses, learning_step, "
    "scheduled_days, last_review_at, created_at, updated_at FROM local_cards ";

Card read_card_row(const Statement& row) {
  Card card;
  card.id = row.text(0);
  card.document_id = row.optional_text(1);
  card.front = row.text(2);
  card.back = row.text(3);
  // Chunk ids are stored as JSON text and parsed back into a list. create_card writes them with
  // string_list_json.
  card.source_chunk_ids = library::parse_string_list(row.text_view(4));
  card.source_section_title = row.text(5);
  card.source_text = row.text(6);
  card.state = row.text(7);
  card.due_at = row.int64(8);
  card.stability = row.real(9);
  card.difficulty = row.real(10);
  card.reps = row.int64(11);
  card.lapses = row.int64(12);
  card.learning_step = row.int64(13);
  card.scheduled_days = row.int64(14);
  card.last_review_at = row.optional_int64(15);
  card.created_at = row.int64(16);
  card.updated_at = row.int64(17);
  return card;
}

Memory memory_of(const Card& card) {
  // A stored state name that state_from_name does not know is read as new rather than failing.
  return Memory{.state = state_from_name(card.state).value_or(CardState::kNew),
                .due_at = card.due_at,
                .stability = card.stability,
                .difficulty = card.difficulty,
                .reps = card.reps,
                .lapses = card.lapses,
                .learning_step = card.learning_step,
                .scheduled_days = card.scheduled_days,
                .last_review_at = card.last_review_at};
}

void apply(Card& card, const Memory& memory) {
  card.state = std::string(state_name(memory.state));
  card.due_at = memory.due_at;
  card.stability = memory.stability;
  card.difficulty = memory.difficulty;
  card.reps = memory.reps;
  card.lapses = memory.lapses;
  card.learning_step = memory.learning_step;
  card.scheduled_days = memory.scheduled_days;
  card.last_review_at = memory.last_review_at;
}

// Pairs a card with the next_intervals of its current memory at time `at`, copied into the
// ScheduledCard's list.
ScheduledCard scheduled(const SchedulerSettings& settings, Card card, std::int64_t at) {
  const auto intervals = next_intervals(settings, memory_of(card), at);
  return ScheduledCard{std::move(card), {intervals.begin(), intervals.end()}};
}

Result<void> check_front(std::string_view front) {
  // A front of only white space is rejected, while the back may be empty. Both sides are limited
  // to kMaxSideChars as count_chars counts them, not as bytes.
  if (text::trim(front).empty()) return fail(errc::kCardEmptyFront, "The card's front is empty.");
  if (text::count_chars(front) > kMaxSideChars) {
    return fail(errc::kCardFrontTooLong,
                "The card's front is longer than " + std::to_string(kMaxSideChars) + " characters.",
                {{"limit", std::to_string(kMaxSideChars)}});
  }
  return {};
}

Result<void> check_back(std::string_view back) {
  if (text::count_chars(back) > kMaxSideChars) {
    return fail(errc::kCardBackTooLong,
                "The card's back is longer than " + std::to_string(kMaxSideChars) + " characters.",
                {{"limit", std::to_string(kMaxSideChars)}});
  }
  return {};
}

Error unknown_card() {
  return Error(errc::kCardUnknown, "This card is no longer in the library.");
}

// The named passages' text (joined by an empty line), the first one's
// section title and document.
struct Source {
  std::string text;
  std::string section_title;
  std::optional<std::string> document_id;
};

// One prepared statement looks up every id and is reset between ids. Ids with no chunk are skipped
// without error. The first chunk found sets the section title and document, and later chunks only
// add text. For example, ids [x, missing, y] give x's text, an empty line, then y's text.
Result<Source> read_source(Database& db, const std::vector<std::string>& chunk_ids) {
  Source source;
  auto stmt = db.prepare(
      "SELECT c.text, COALESCE(s.title, ''), c.document_id FROM local_chunks c "
      "LEFT JOIN local_sections s ON s.id = c.section_id WHERE c.id = ?1");
  if (!stmt) return fail(stmt.error());
  for (const std::string& id : chunk_ids) {
    stmt->reset();
    auto row = stmt->bind(1, std::string_view(id)).step();
    if (!row) return fail(row.error());
    if (!*row) continue;
    if (!source.document_id) {
      source.section_title = stmt->text(1);
      source.document_id = stmt->text(2);
    }
    if (!source.text.empty()) source.text += "\n\n";
    source.text += stmt->text_view(0);
  }
  return source;
}

// Rewrites only the schedule columns and updated_at; front, back and source stay as stored.
// review_card uses it for the new schedule and undo_last_review for the restored one.
Result<void> write_schedule(Database& db, const Card& card) {
  auto stmt = db.prepare(
      "UPDATE local_cards SET state = ?1, due_at = ?2, stability = ?3, difficulty = ?4, "
      "reps = ?5, lapses = ?6, learning_step = ?7, scheduled_days = ?8, last_review_at = ?9, "
      "updated_at = ?10 WHERE id = ?11");
  if (!stmt) return fail(stmt.error());
  return stmt->bind(1, std::string_view(card.state))
      .bind(2, card.due_at)
      .bind_real(3, card.stability)
      .bind_real(4, card.difficulty)
      .bind(5, card.reps)
      .bind(6, card.lapses)
      .bind(7, card.learning_step)
      .bind(8, card.scheduled_days)
      .bind_optional(9, card.last_review_at)
      .bind(10, card.updated_at)
      .bind(11, std::string_view(card.id))
      .run();
}

// Stores every schedule field of the card as it was before the review, so undo_last_review can put
// each one back. The rating and answer time are stored as given.
Result<void> log_review(Database& db, const Card& before, std::int64_t rating,
                        std::int64_t reviewed_at, std::int64_t answer_ms) {
  auto stmt = db.prepare(
      "INSERT INTO local_card_reviews (card_id, rating, reviewed_at, answer_ms, state_before, "
      "due_before, stability_before, difficulty_before, reps_before, lapses_before, "
      "learning_step_before, scheduled_days_before, last_review_before, updated_before) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
  if (!stmt) return fail(stmt.error());
  return stmt->bind(1, std::string_view(before.id))
      .bind(2, rating)
      .bind(3, reviewed_at)
      .bind(4, answer_ms)
      .bind(5, std::string_view(before.state))
      .bind(6, before.due_at)
      .bind_real(7, before.stability)
      .bind_real(8, before.difficulty)
      .bind(9, before.reps)
      .bind(10, before.lapses)
      .bind(11, before.learning_step)
      .bind(12, before.scheduled_days)
      .bind_optional(13, before.last_review_at)
      .bind(14, before.updated_at)
      .run();
}

// Binds a and b to ?1 and ?2, then returns the first column of the single row the query yields.
Result<std::int64_t> count(Database& db, const std::string& sql, std::int64_t a, std::int64_t b) {
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(stmt.error());
  if (auto row = stmt->bind(1, a).bind(2, b).step_row(); !row) return fail(row.error());
  return stmt->int64(0);
}

}  // namespace

Result<Card> load_card(Database& db, std::string_view id) {
  // An unknown id gives a kCardUnknown error, which is distinct from a database failure.
  auto stmt = db.prepare(std::string(kColumns) + "WHERE id = ?1");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->bind(1, id).step();
  if (!row) return fail(row.error());
  if (!*row) return fail(unknown_card());
  return read_card_row(*stmt);
}

Result<SchedulerSettings> load_scheduler_settings(Database& db) {
  SchedulerSettings settings;
  // A missing setting, text that is not wholly a number, and a value outside kMinRetention to
  // kMaxRetention all leave the default desired_retention. None of them is an error.
  auto stored = library::read_setting(db, kRetentionSetting);
  if (!stored) return fail(stored.error());
  if (*stored) {
    double value = 0;
    const std::string& text = **stored;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    if (parsed.ec == std::errc() && parsed.ptr == text.data() + text.size() &&
        value >= kMinRetention && value <= kMaxRetention) {
      settings.desired_retention = value;
    }
  }
  return settings;
}

Result<void> save_desired_retention(const std::filesystem::path& directory, double retention) {
  // The check is written negated so that a NaN, which fails every comparison, is rejected too. The
  // percent is truncated, so 0.999 is reported as 99%.
  if (!(retention >= kMinRetention && retention <= kMaxRetention)) {
    const std::string percent = std::to_string(static_cast<long long>(retention * 100.0));
    return fail(errc::kCardBadRetention,
                "The desired retention must be between 70% and 97%, not " + percent + "%.",
                {{"retention", percent}});
  }
  auto db = library::open_library_database(directory);
  if (!db) return fail(db.error());
  char buffer[32];
  // to_chars without a format writes the shortest text that reads back as the same double.
  // load_scheduler_settings parses that text with from_chars.
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, retention);
  return library::write_setting(*db, kRetentionSetting, std::string_view(buffer, written.ptr));
}

Result<Card> create_card(const std::filesystem::path& directory, const NewCard& input,
                         std::int64_t now_ms) {
  // Both sides are checked before the database is opened, so invalid input never reaches it.
  if (auto ok = check_front(input.front); !ok) return fail(ok.error());
  if (auto ok = check_back(input.back); !ok) return fail(ok.error());
  auto db = library::open_library_database(directory);
  if (!db) return fail(db.error());
  auto now = library::whole_seconds(now_ms);
  if (!now) return fail(now.error());
  auto source = read_source(*db, input.source_chunk_ids);
  if (!source) return fail(source.error());

  Card card;
  card.id = library::new_record_id("card", now_ms);
  // An explicit document wins. Otherwise the card takes the document read_source found with the
  // first chunk it found, and none when no chunk was found.
  card.document_id = input.document_id ? input.document_id : source->document_id;
  card.front = input.front;
  card.back = input.back;
  card.source_chunk_ids = input.source_chunk_ids;
  card.source_section_title = std::move(source->section_title);
  card.source_text = std::move(source->text);
  card.state = std::string(state_name(CardState::kNew));
  // A new card is due at once. due_at, created_at and updated_at share one whole-seconds time,
  // which the INSERT binds once as ?9 for all three columns.
  card.due_at = *now;
  card.created_at = *now;
  card.updated_at = *now;

  auto stmt = db->prepare(
      "INSERT INTO local_cards (id, document_id, front, back, source_chunk_ids_json, "
      "source_section_title, source_text, state, due_at, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9, ?9)");
  if (!stmt) return fail(stmt.error());
  const std::string ids_json = library::string_list_json(card.source_chunk_ids);
  auto done = stmt->bind(1, std::string_view(card.id))
                  .bind(2, card.document_id)
                  .bind(3, std::string_view(card.front))
                  .bind(4, std::string_view(card.back))
                  .bind(5, std::string_view(ids_json))
                  .bind(6, std::string_view(card.source_section_title))
                  .bind(7, std::string_view(card.source_text))
                  .bind(8, std::string_view(card.state))
                  .bind(9, *now)
                  .run();
  if (!done) return fail(done.error());
  return card;
}

Result<Card> update_card(const std::filesystem::path& directory, std::string_view id,
                         const std::optional<std::string>& front,
                         const std::optional<std::string>& back, std::int64_t now_ms) {
  // Only the sides given are checked. An absent side binds NULL, and COALESCE then keeps the
  // stored value.
  if (front) {
    if (auto ok = check_front(*front); !ok) return fail(ok.error());
  }
  if (back) {
    if (auto ok = check_back(*back); !ok) return fail(ok.error());
  }
  auto db = library::open_library_database(directory);
  if (!db) return fail(db.error());
  auto now = library::whole_seconds(now_ms);
  if (!now) return fail(now.error());
  auto stmt = db->prepare(
      "UPDATE local_cards SET front = COALESCE(?1, front), back = COALESCE(?2, back), "
      "updated_at = ?3 WHERE id = ?4");
  if (!stmt) return fail(stmt.error());
  if (auto done = stmt->bind(1, front).bind(2, back).bind(3, *now).bind(4, id).run(); !done) {
    return fail(done.error());
  }
  // Zero changed rows means no card has that id, so the update reports kCardUnknown instead of
  // succeeding.
  if (db->changes() == 0) return fail(unknown_card());
  // Reloading the row gives the caller the merged front and back and the new updated_at.
  return load_card(*db, id);
}

Result<void> delete_card(const std::filesystem::path& directory, std::string_view id) {
  auto db = library::open_library_database(directory);
  if (!db) return fail(db.error());
  auto stmt = db->prepare("DELETE FROM local_cards WHERE id = ?1");
  if (!stmt) return fail(stmt.error());
  if (auto done = stmt->bind(1, id).run(); !done) return fail(done.error());
  // Deleting an unknown id fails rather than succeeding with nothing removed.
  if (db->changes() == 0) return fail(unknown_card());
  return {};
}

Result<std::vector<Card>> list_cards(const std::filesystem::path& directory,
                                     const std::optional<std::string>& document_id,
                                     const std::optional<std::string>& state) {
  // The state filter is checked against the known names before any query, so a misspelt state is
  // an error rather than an empty list.
  if (state && !state_from_name(*state)) {
    return fail(errc::kCardUnknownState,
                "\"" + *state + "\" is not a card state (new, learning, review, relearning).",
                {{"state", *state}});
  }
  auto db = library::open_library_database(directory);
  if (!db) return fail(db.error());
  auto stmt = db->prepare(std::string(kColumns) +
                          "WHERE (?1 IS NULL OR document_id = ?1) AND (?2 IS NULL OR state = ?2) "
                          "ORDER BY created_at DESC, rowid DESC");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, document_id).bind(2, state);
  std::vector<Card> cards;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    cards.push_back(read_card_row(*stmt));
  }
  return cards;
}

Result<std::vector<ScheduledCard>> due_cards(const std::filesystem::path& directory,
                                             std::size_t limit,
                                             const std::optional<std::string>& document_id,
                                             std::int64_t now_ms) {
  auto db = library::open_library_database(directory);
  if (!db) return fail(db.error());
  auto now = library::whole_seconds(now_ms);
  if (!now) return fail(now.error());
  auto settings = load_scheduler_settings(*db);
  if (!settings) return fail(settings.error());

  // Two walks of the due-time indexes, each stopping at the limit: the few
  // cards between steps first, then the others in due order, so a library of
  // many due cards is never sorted whole.
  std::vector<ScheduledCard> due;
  const char* const filters[] = {"state IN ('learning', 'relearning')",
                                 "state IN ('new', 'review')"};
  for (const char* filter : filters) {
    // The second walk is skipped when the first already filled the limit. A limit of 0 returns no
    // cards and runs no query.
    if (due.size() >= limit) break;
    auto stmt = db->prepare(std::string(kColumns) + "WHERE " + filter +
                            " AND due_at <= ?1 AND (?2 IS NULL OR document_id = ?2) "
                            "ORDER BY due_at, rowid LIMIT ?3");
    if (!stmt) return fail(stmt.error());
    // Each walk asks only for what is left. For example, a limit of 20 with 3 learning cards due
    // leaves 17 for new and review cards.
    stmt->bind(1, *now).bind(2, document_id).bind(3, static_cast<std::int64_t>(limit - due.size()));
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      // Each due card carries its next intervals, computed at now.
      due.push_back(scheduled(*settings, read_card_row(*stmt), *now));
    }
  }
  return due;
}

Result<ScheduledCard> review_card(const std::filesystem::path& directory, std::string_view id,
                                  std::int64_t rating, std::int64_t answer_ms,
                                  std::int64_t now_ms) {
  // The rating is checked before the database is opened. Only numbers rating_from_number accepts
  // go on.
  const auto parsed = rating_from_number(rating);
  if (!parsed) {
    return fail(errc::kCardBadRating,
                "A rating is 1 (Again), 2 (Hard), 3 (Good) or 4 (Easy), not " +
                    std::to_string(rating) + ".",
                {{"rating", std::to_string(rating)}});
  }
  auto db = library::open_library_database(directory);
  if (!db) return fail(db.error());
  auto now = library::whole_seconds(now_ms);
  if (!now) return fail(now.error());
  auto settings = load_scheduler_settings(*db);
  if (!settings) return fail(settings.error());

  Card after;
  // Loading the card, logging its old schedule and writing the new one run in one transaction, so
  // the log row and the card change together. Loading inside it also means the review starts from
  // the schedule as stored.
  auto written = library::in_transaction(*db, [&]() -> Result<void> {
    auto before = load_card(*db, id);
    if (!before) return fail(before.error());
    // after starts as a full copy, so fields the review does not touch, such as front and back,
    // carry over.
    after = *before;
    apply(after, review(*settings, memory_of(*before), *parsed, *now));
    after.updated_at = *now;
    if (auto logged = log_review(*db, *before, rating, *now, answer_ms); !logged) return logged;
    return write_schedule(*db, after);
  });
  if (!written) return fail(written.error());
  // The returned intervals are computed from the card's new due time rather than from now.
  const std::int64_t next_at = after.due_at;
  return scheduled(*settings, std::move(after), next_at);
}

// Undo acts on the newest log row by id across all cards, not on a chosen card.
Result<Card> undo_last_review(const std::filesystem::path& directory) {
  auto db = library::open_library_database(directory);
  if (!db) return fail(db.error());
  Card restored;
  auto written = library::in_transaction(*db, [&]() -> Result<void> {
    auto stmt = db->prepare(
        "SELECT id, card_id, state_before, due_before, stability_before, difficulty_before, "
        "reps_before, lapses_before, learning_step_before, scheduled_days_before, "
        "last_review_before, updated_before FROM local_card_reviews ORDER BY id DESC LIMIT 1");
    if (!stmt) return fail(stmt.error());
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return fail(errc::kCardNothingToUndo, "There is no review to undo.");
    const std::int64_t log_id = stmt->int64(0);
    // If the logged card has since been deleted, load_card fails and the undo fails with
    // kCardUnknown.
    auto card = load_card(*db, stmt->text_view(1));
    if (!card) return fail(card.error());
    restored = std::move(*card);
    // Every schedule field and updated_at come from the log's _before columns, which reverses
    // exactly what review_card wrote through write_schedule.
    restored.state = stmt->text(2);
    restored.due_at = stmt->int64(3);
    restored.stability = stmt->real(4);
    restored.difficulty = stmt->real(5);
    restored.reps = stmt->int64(6);
    restored.lapses = stmt->int64(7);
    restored.learning_step = stmt->int64(8);
    restored.scheduled_days = stmt->int64(9);
    restored.last_review_at = stmt->optional_int64(10);
    restored.updated_at = stmt->int64(11);
    if (auto put = write_schedule(*db, restored); !put) return put;
    // The log row is deleted in the same transaction, so a second undo reaches the review before
    // this one.
    auto drop = db->prepare("DELETE FROM local_card_reviews WHERE id = ?1");
    if (!drop) return fail(drop.error());
    return drop->bind(1, log_id).run();
  });
  if (!written) return fail(written.error());
  return restored;
}

Result<CardStats> card_stats(const std::filesystem::path& directory, std::int64_t now_ms,
                             std::int64_t day_start) {
  auto db = library::open_library_database(directory);
  if (!db) return fail(db.error());
  auto now = library::whole_seconds(now_ms);
  if (!now) return fail(now.error());
  // Today is the range from day_start up to, but not including, day_start plus kSecondsPerDay.
  // day_start is used as given and compared with due_at directly.
  const std::int64_t day_end = day_start + kSecondsPerDay;
  CardStats stats;

  // One pass over local_cards. Each SUM counts the rows where its comparison holds, and COALESCE
  // turns an empty table's NULL sum into 0. The MIN looks only at future due times, so it stays
  // NULL and leaves next_due_at empty when nothing is ahead.
  auto counts = db->prepare(
      "SELECT COALESCE(SUM(due_at <= ?1), 0), COALESCE(SUM(due_at < ?2), 0), "
      "COALESCE(SUM(state = 'new'), 0), "
      "COALESCE(SUM(state IN ('learning', 'relearning')), 0), "
      "COALESCE(SUM(state = 'review'), 0), MIN(CASE WHEN due_at > ?1 THEN due_at END) "
      "FROM local_cards");
  if (!counts) return fail(counts.error());
  if (auto row = counts->bind(1, *now).bind(2, day_end).step_row(); !row) {
    return fail(row.error());
  }
  stats.due_now = counts->int64(0);
  stats.due_today = counts->int64(1);
  stats.new_cards = counts->int64(2);
  stats.learning = counts->int64(3);
  stats.review = counts->int64(4);
  stats.next_due_at = counts->optional_int64(5);

  // Today's reviews are counted from day_start up to now, inclusive at both ends.
  auto today = count(*db,
                     "SELECT COUNT(*) FROM local_card_reviews WHERE reviewed_at >= ?1 "
                     "AND reviewed_at <= ?2",
                     day_start, *now);
  if (!today) return fail(today.error());
  stats.reviews_today = *today;

  // The 30-day retention looks only at reviews of cards that were in review state, and counts
  // ratings of 2 or more as recalled. For example, 9 recalled out of 12 gives 0.75.
  const std::int64_t since = *now - 30 * kSecondsPerDay;
  auto of_review = count(*db,
                         "SELECT COUNT(*) FROM local_card_reviews WHERE reviewed_at >= ?1 "
                         "AND reviewed_at <= ?2 AND state_before = 'review'",
                         since, *now);
  if (!of_review) return fail(of_review.error());
  auto recalled = count(*db,
                        "SELECT COUNT(*) FROM local_card_reviews WHERE reviewed_at >= ?1 "
                        "AND reviewed_at <= ?2 AND state_before = 'review' AND rating >= 2",
                        since, *now);
  if (!recalled) return fail(recalled.error());
  // With no such reviews, retention_30d keeps its CardStats default and no division by zero
  // happens.
  if (*of_review > 0) {
    stats.retention_30d = static_cast<double>(*recalled) / static_cast<double>(*of_review);
  }
  return stats;
}

}  // namespace orvane::cards
