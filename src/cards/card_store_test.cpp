/*
 * Tests for the card store, each against a fresh temporary home whose library directory is passed
 * to every call. The fixture's helpers create a card, rate it, list the fronts due at a time, and
 * reload a card over a separate connection, so tests compare what a call returned with what was
 * stored. Times in tests are mostly whole seconds and are multiplied by 1000 where a call takes
 * milliseconds. The tests cover refusals and their codes, source passages, due ordering, agreement
 * with the scheduler, undo order, stats, the retention setting, and opening a library that has no
 * card tables.
 */
#include "cards/card_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/artifacts.h"
#include "library/database.h"
#include "library/documents.h"
#include "support/fixed_clock.h"
#include "support/library_rows.h"
#include "support/temp_home.h"

namespace orvane::cards {
namespace {

using test_support::kReviewStart;
using test_support::kReviewStartMs;

using test_support::LibraryRows;
using test_support::TempHome;

// Both constants are in seconds, the unit of the stored due times, not the millisecond arguments.
constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kDay = kSecondsPerDay;

class CardStoreTest : public ::testing::Test {
 protected:
  // The back is always "back of " plus the front. A failed create records a non-fatal failure and
  // returns an empty Card, so the test goes on and later comparisons fail instead of crashing.
  Card make(const std::string& front, std::int64_t at_ms = kReviewStartMs,
            const std::optional<std::string>& document_id = {},
            const std::vector<std::string>& chunks = {}) {
    auto made =
        create_card(home_.library(), {front, "back of " + front, document_id, chunks}, at_ms);
    EXPECT_TRUE(made) << made.error();
    return made ? *made : Card{};
  }

  // `at` is in seconds and is scaled to milliseconds here. The answer time is fixed at 1500 ms
  // because no test checks it. Only the card after the review is returned.
  Card rate(const std::string& id, std::int64_t rating, std::int64_t at) {
    auto reviewed = review_card(home_.library(), id, rating, 1500, at * 1000);
    EXPECT_TRUE(reviewed) << reviewed.error();
    return reviewed ? reviewed->card : Card{};
  }

  // Keeps the order due_cards returns, which is what the ordering cases compare. A failed call
  // yields an empty list after recording the failure.
  std::vector<std::string> due_fronts(std::int64_t at, std::size_t limit = 100,
                                      const std::optional<std::string>& document_id = {}) {
    auto due = due_cards(home_.library(), limit, document_id, at * 1000);
    EXPECT_TRUE(due) << due.error();
    std::vector<std::string> fronts;
    for (const auto& one : due.value_or(std::vector<ScheduledCard>{})) {
      fronts.push_back(one.card.front);
    }
    return fronts;
  }

  // Reloads through a new connection, so equality with a returned card shows that every field
  // survived the database.
  Card stored(const std::string& id) {
    auto db = library::open_library_database(home_.library());
    EXPECT_TRUE(db);
    auto card = load_card(*db, id);
    EXPECT_TRUE(card) << card.error();
    return card.value_or(Card{});
  }

  // A new home per test, so cards and review logs never carry over between tests.
  TempHome home_;
};

TEST_F(CardStoreTest, RefusesWhatACardCannotHold) {
  const Card card = make("Q");
  // The string holds twice as many bytes as characters, so it is accepted only if the limit counts
  // code points rather than bytes.
  std::string accents;  // kMaxSideChars characters of two bytes each
  for (std::size_t i = 0; i < kMaxSideChars; ++i) accents += "\xC3\xA9";
  struct Case {
    const char* name;
    std::optional<std::string> front;
    std::optional<std::string> back;
    std::string_view code;  // empty: accepted
  };
  // Each case goes through both create_card and update_card on the same existing card, so both
  // paths must apply the same checks. A front made only of the listed characters counts as blank,
  // like an empty one, while an empty back is allowed.
  const Case cases[] = {
      {"blank front", " \n\t\xE2\x80\x83", "b", errc::kCardEmptyFront},
      {"empty front", "", "b", errc::kCardEmptyFront},
      {"front at the limit in characters", accents, "", ""},
      {"front one over", accents + "x", "", errc::kCardFrontTooLong},
      {"back one over", "F", accents + "x", errc::kCardBackTooLong},
      {"empty back", "F", "", ""},
  };
  for (const Case& c : cases) {
    auto created = create_card(home_.library(), {*c.front, *c.back, {}, {}}, kReviewStartMs);
    auto updated = update_card(home_.library(), card.id, c.front, c.back, kReviewStartMs);
    if (c.code.empty()) {
      EXPECT_TRUE(created) << c.name << ": " << created.error();
      EXPECT_TRUE(updated) << c.name << ": " << updated.error();
    } else {
      ASSERT_FALSE(created) << c.name;
      EXPECT_EQ(created.error().code, c.code) << c.name;
      ASSERT_FALSE(updated) << c.name;
      EXPECT_EQ(updated.error().code, c.code) << c.name;
    }
  }
  // The whole error text is SQLite's own foreign-key message, with nothing added by the store.
  auto refused = create_card(home_.library(), {"F", "B", "no-such-document", {}}, kReviewStartMs);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "FOREIGN KEY constraint failed");
}

TEST_F(CardStoreTest, UnknownCardsRatingsAndStatesAreNamed) {
  const Card card = make("Q");
  struct Case {
    const char* name;
    Error error;
    std::string_view code;
  };
  // A call that succeeds gives a default Error, so a missing refusal shows up as a code mismatch
  // rather than a crash.
  auto error_of = [](auto result) { return result ? Error{} : result.error(); };
  const Case cases[] = {
      {"update", error_of(update_card(home_.library(), "card-x", "F", {}, kReviewStartMs)),
       errc::kCardUnknown},
      {"delete", error_of(delete_card(home_.library(), "card-x")), errc::kCardUnknown},
      {"review", error_of(review_card(home_.library(), "card-x", 3, 0, kReviewStartMs)),
       errc::kCardUnknown},
      {"rating 0", error_of(review_card(home_.library(), card.id, 0, 0, kReviewStartMs)),
       errc::kCardBadRating},
      {"rating 5", error_of(review_card(home_.library(), card.id, 5, 0, kReviewStartMs)),
       errc::kCardBadRating},
      {"state", error_of(list_cards(home_.library(), {}, "due")), errc::kCardUnknownState},
      {"undo", error_of(undo_last_review(home_.library())), errc::kCardNothingToUndo},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.code, c.code) << c.name << ": " << c.error;
  // The refused rating is carried as a string parameter, for the message shown to the learner.
  EXPECT_EQ(cases[4].error.params, (ErrorParams{{"rating", "5"}}));
  // A refused rating leaves the card and the log as they were.
  EXPECT_EQ(stored(card.id), card);
}

TEST_F(CardStoreTest, KeepsItsSourcePassageAndOutlivesItsDocument) {
  LibraryRows(home_.library())
      .document("doc-1", "Cell Biology")
      .section("sec-1", "doc-1", "Mitosis")
      .section("sec-2", "doc-1", "Meiosis")
      .chunk("chunk-1", "doc-1", "sec-1", 0, "Prophase comes first.")
      .chunk("chunk-2", "doc-1", "sec-2", 1, "Two divisions.");
  // "gone" is not in the library. It stays in the id list but adds no text, so the source is the
  // two passages joined by a blank line. The title comes from the first id and the document from
  // the passages.
  const Card card = make("What comes first?", kReviewStartMs, {}, {"chunk-1", "gone", "chunk-2"});
  EXPECT_EQ(card.document_id, "doc-1");
  EXPECT_EQ(card.source_section_title, "Mitosis");
  EXPECT_EQ(card.source_text, "Prophase comes first.\n\nTwo divisions.");
  EXPECT_EQ(card.source_chunk_ids, (std::vector<std::string>{"chunk-1", "gone", "chunk-2"}));
  EXPECT_EQ(card.state, "new");
  EXPECT_EQ(card.due_at, kReviewStart);
  EXPECT_EQ(stored(card.id), card);

  rate(card.id, 3, kReviewStart);
  // Deleting the document clears the card's link but leaves the card, its copied source text and
  // its review count in place.
  ASSERT_TRUE(library::delete_document(home_.library(), "doc-1"));
  const Card kept = stored(card.id);
  EXPECT_EQ(kept.document_id, std::nullopt);
  EXPECT_EQ(kept.source_text, card.source_text);
  EXPECT_EQ(kept.reps, 1);
}

TEST_F(CardStoreTest, DueCardsPutCardsBetweenStepsFirstThenByDueTime) {
  LibraryRows(home_.library()).document("doc-1", "D").document("doc-2", "E");
  // Worked case: a, b and c were created 3, 2 and 1 days before the start, and "later" becomes due
  // one minute after it.
  const Card a = make("a", (kReviewStart - 3 * kDay) * 1000, "doc-1");
  const Card b = make("b", (kReviewStart - 2 * kDay) * 1000, "doc-2");
  const Card c = make("c", (kReviewStart - 1 * kDay) * 1000, "doc-1");
  make("later", (kReviewStart + kMinute) * 1000);
  // c becomes a learning card due 1 minute after its review; a graduates to
  // a review due in 8 days.
  rate(c.id, 1, kReviewStart - 10 * kMinute);
  // Rating c Again 10 minutes before the start makes it due at start minus 9 minutes. Rating a
  // Easy 3 days before makes it due at start plus 5 days, so a is missing until the +6 days case.
  rate(a.id, 4, kReviewStart - 3 * kDay);
  struct Case {
    const char* name;
    std::int64_t at;
    std::size_t limit;
    std::optional<std::string> document;
    std::vector<std::string> fronts;
  };
  // With limit 1, c wins over b even though b's due time is earlier, because learning cards come
  // before the rest.
  const Case cases[] = {
      {"now", kReviewStart, 100, {}, {"c", "b"}},
      {"limit 1 keeps the learning card", kReviewStart, 1, {}, {"c"}},
      {"one document", kReviewStart, 100, "doc-2", {"b"}},
      {"later", kReviewStart + kMinute, 100, {}, {"c", "b", "later"}},
      {"after the review's due", kReviewStart + 6 * kDay, 100, {}, {"c", "b", "later", "a"}},
      {"limit 0", kReviewStart, 0, {}, {}},
  };
  for (const Case& k : cases) EXPECT_EQ(due_fronts(k.at, k.limit, k.document), k.fronts) << k.name;

  // Only c comes back. Its first interval, for Again, is 60 seconds.
  auto due = due_cards(home_.library(), 1, {}, kReviewStartMs);
  ASSERT_TRUE(due && due->size() == 1);
  // The learning card's next intervals: Again 1 min, Hard and Good 10 min
  // (its step after Again is the first), Easy graduates.
  EXPECT_EQ((*due)[0].next_intervals.size(), 4u);
  EXPECT_EQ((*due)[0].next_intervals[0], 60);
}

// The scheduler's reference run, through the store: every value survives the
// round trip through the database, and each answer's intervals are those of
// the review that follows.
TEST_F(CardStoreTest, ReviewsThroughTheStoreFollowTheScheduler) {
  const Card card = make("Q");
  const std::vector<std::int64_t> ratings = {3, 3, 3, 3, 3, 3, 1, 1, 3, 3, 3, 3, 3};
  const std::vector<std::int64_t> days = {0, 2, 11, 46, 163, 498, 0, 0, 2, 4, 7, 12, 21};
  const SchedulerSettings settings;
  // The expected memory starts like a card created at kReviewStart: due then, with no reviews.
  Memory expected;
  expected.due_at = kReviewStart;
  std::int64_t at = kReviewStart;
  for (std::size_t i = 0; i < ratings.size(); ++i) {
    auto reviewed = review_card(home_.library(), card.id, ratings[i], 900, at * 1000);
    ASSERT_TRUE(reviewed) << reviewed.error();
    // The scheduler is run directly with default settings, in step with the store. Stability and
    // difficulty are compared for exact equality, so the stored doubles must round-trip without
    // loss.
    expected = review(settings, expected, static_cast<Rating>(ratings[i]), at);
    EXPECT_EQ(reviewed->card.scheduled_days, days[i]) << i;
    EXPECT_EQ(reviewed->card.stability, expected.stability) << i;
    EXPECT_EQ(reviewed->card.difficulty, expected.difficulty) << i;
    EXPECT_EQ(stored(card.id), reviewed->card) << i;
    const auto next = next_intervals(settings, expected, expected.due_at);
    EXPECT_EQ(reviewed->next_intervals, std::vector<std::int64_t>(next.begin(), next.end()));
    // Each review happens exactly at the previous due time, so `days` lists the gaps between
    // reviews.
    at = reviewed->card.due_at;
  }
}

TEST_F(CardStoreTest, UndoRestoresEachCardExactlyNewestFirst) {
  const Card first = make("first");
  const Card second = make("second");
  const Card first_1 = rate(first.id, 3, kReviewStart + 5);
  const Card first_2 = rate(first.id, 3, kReviewStart + 700);
  rate(second.id, 2, kReviewStart + 800);
  ASSERT_TRUE(
      update_card(home_.library(), second.id, "second, edited", {}, kReviewStartMs + 900'000));
  const Card second_edited = stored(second.id);

  // Each undo is a call of its own, as after a restart.
  struct Step {
    std::string id;
    Card expected;
  };
  // The expected state before second's review has the edited front, because undo puts back the
  // schedule but not the sides.
  Card second_before_review = second;
  second_before_review.front = "second, edited";
  // Undo takes the newest log row each time: second's review, then first's second review, then
  // first's first, which brings first back to just as created.
  const Step steps[] = {{second.id, second_before_review}, {first.id, first_1}, {first.id, first}};
  for (const Step& step : steps) {
    auto undone = undo_last_review(home_.library());
    ASSERT_TRUE(undone) << undone.error();
    EXPECT_EQ(undone->id, step.id);
    EXPECT_EQ(stored(step.id), step.expected);
  }
  // Undo restores the schedule, not the sides: the edit stays.
  EXPECT_EQ(stored(second.id).front, second_edited.front);
  // The two states of first differ, so the second undo of first can be told apart from the first.
  EXPECT_NE(first_2, first_1);
  EXPECT_EQ(undo_last_review(home_.library()).error().code, errc::kCardNothingToUndo);
}

TEST_F(CardStoreTest, StatsCountTheStudyDayAndTheLast30DaysRetention) {
  // c's review 9 hours before the start falls in yesterday's study day, so reviews_today counts
  // only c's second review.
  const std::int64_t day_start = kReviewStart - 8 * 3600;  // today began 8 hours ago
  const Card a = make("a", (kReviewStart - 40 * kDay) * 1000);
  const Card b = make("b", (kReviewStart - 40 * kDay) * 1000);
  const Card c = make("c", (kReviewStart - 40 * kDay) * 1000);
  make("new", kReviewStartMs);
  // a and b graduate 40 days ago (Easy: 8 days), then are reviewed from
  // the Review state within the last 30 days.
  rate(a.id, 4, kReviewStart - 40 * kDay);
  rate(b.id, 4, kReviewStart - 40 * kDay);
  rate(a.id, 3, kReviewStart - 20 * kDay);    // review state, recalled
  rate(b.id, 1, kReviewStart - 10 * kDay);    // review state, forgotten -> relearning
  rate(c.id, 1, kReviewStart - 9 * 3600);     // yesterday's study day: new -> learning
  rate(c.id, 3, kReviewStart - 5 * kMinute);  // today: due in 5 minutes

  auto stats = card_stats(home_.library(), kReviewStartMs, day_start);
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(stats->new_cards, 1);
  EXPECT_EQ(stats->learning, 2);  // b relearning, c learning
  EXPECT_EQ(stats->review, 1);    // a
  EXPECT_EQ(stats->reviews_today, 1);
  ASSERT_TRUE(stats->retention_30d);
  // Only the two reviews from the Review state in the last 30 days count: a recalled and b
  // forgotten, giving 1 of 2. The reviews 40 days ago are outside the window.
  EXPECT_DOUBLE_EQ(*stats->retention_30d, 0.5);
  // Due now: "new" and b (its relearning step long past); today also c,
  // due 5 minutes from now; a is due days after today.
  EXPECT_GT(stored(a.id).due_at, day_start + kDay);
  EXPECT_EQ(stats->due_now, 2);
  EXPECT_EQ(stats->due_today, 3);
  // This is c's due time, 5 minutes ahead, not the past due times of b and the new card.
  EXPECT_EQ(stats->next_due_at, kReviewStart + 5 * kMinute);

  // A library with no cards and no reviews has no retention to report and no next due time.
  TempHome empty;
  auto none = card_stats(empty.library(), kReviewStartMs, day_start);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->retention_30d, std::nullopt);
  EXPECT_EQ(none->next_due_at, std::nullopt);
}

TEST_F(CardStoreTest, DesiredRetentionIsASettingWithinItsRange) {
  struct Case {
    double retention;
    bool ok;
  };
  // The bounds 0.70 and 0.97 are accepted and the values just outside them refused. A refused
  // value stores nothing, so 0.97 is the last value saved.
  for (const Case c : {Case{0.69, false}, Case{0.70, true}, Case{0.97, true}, Case{0.98, false}}) {
    auto saved = save_desired_retention(home_.library(), c.retention);
    EXPECT_EQ(saved.has_value(), c.ok) << c.retention;
    if (!saved) {
      EXPECT_EQ(saved.error().code, errc::kCardBadRetention);
    }
  }
  // 0.97 is stored; a review's interval grows with lower retention and
  // shrinks with higher.
  const Card card = make("Q");
  const Card easy = rate(card.id, 4, kReviewStart);
  // With default retention an Easy first review gives 8 days. At 0.97 the interval is shorter.
  EXPECT_LT(easy.scheduled_days, 8);
  // A stored value out of range (written by hand) is ignored.
  auto db = library::open_library_database(home_.library());
  ASSERT_TRUE(db);
  // write_setting skips the range check, so 1.5 reaches the database, and loading falls back to
  // the default 0.9.
  ASSERT_TRUE(library::write_setting(*db, kRetentionSetting, "1.5"));
  auto settings = load_scheduler_settings(*db);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->desired_retention, 0.9);
}

// A library made before cards existed: the card tables are created on the
// next open, and its documents and artifacts are untouched.
TEST(CardStoreUpgrade, ALibraryFromBeforeCardsOpensUnchanged) {
  TempHome home;
  LibraryRows(home.library()).document("doc-1", "Old Book").chunk("c-1", "doc-1", {}, 0, "Text");
  ASSERT_TRUE(library::save_artifact(home.library(), "doc-1", "note", "Kept", "Body", {"c-1"},
                                     kReviewStartMs));
  {
    auto db = library::open_library_database(home.library());
    ASSERT_TRUE(db);
    // The tables are dropped without IF EXISTS because the open just before has created them. Only
    // the indexes are dropped conditionally.
    ASSERT_TRUE(db->exec(
        "DROP TABLE local_card_reviews; DROP TABLE local_cards; "
        "DROP INDEX IF EXISTS idx_local_cards_due; DROP INDEX IF EXISTS idx_local_cards_state_due;"
        "DROP INDEX IF EXISTS idx_local_cards_document;"));
  }
  // Listing through the library opens it again, which must recreate the card tables without
  // changing the documents or artifacts.
  auto documents = library::list_documents(home.library());
  ASSERT_TRUE(documents) << documents.error();
  ASSERT_EQ(documents->size(), 1u);
  EXPECT_EQ((*documents)[0].title, "Old Book");
  auto artifacts = library::list_artifacts(home.library(), {}, {});
  ASSERT_TRUE(artifacts);
  ASSERT_EQ(artifacts->size(), 1u);
  EXPECT_EQ((*artifacts)[0].body, "Body");
  EXPECT_EQ((*artifacts)[0].source_chunk_ids, std::vector<std::string>{"c-1"});

  // A card made afterwards can still link the old document and copy its passage text, and it is
  // found by the document and state filters.
  auto card = create_card(home.library(), {"Q", "A", "doc-1", {"c-1"}}, kReviewStartMs);
  ASSERT_TRUE(card) << card.error();
  EXPECT_EQ(card->source_text, "Text");
  auto listed = list_cards(home.library(), "doc-1", "new");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 1u);
}

}  // namespace
}  // namespace orvane::cards
