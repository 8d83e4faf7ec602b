// The card commands on a large collection: due_cards (a session's first 50)
// and review_card through the command table, with 100,000 cards in the
// library, a quarter of them due, spread over the states.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "commands/table.h"
#include "library/database.h"

namespace {

using namespace orvane;

// The clock in seconds; the command context's clock returns milliseconds, so both benchmarks
// multiply by 1000, and a card counts as due when its due_at is at or before this value.
constexpr std::int64_t kNow = 1'765'000'000;
constexpr int kCards = 100'000;

// Makes a fresh temporary directory and points HOME at it, with USERPROFILE unset, so the library
// the commands resolve lands inside it; mkdtemp rewrites the XXXXXX in place, which is why it gets
// the string's mutable data; any failure aborts.
std::filesystem::path make_home() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvane-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  setenv("HOME", pattern.c_str(), 1);
  unsetenv("USERPROFILE");
  return pattern;
}

// 100,000 cards written in one transaction: every fourth due now, the rest
// due over the coming year; states cycle new, review, learning, review.
void fill(const std::filesystem::path& home) {
  auto db = library::open_library_database(home / ".orvane-tutor");
  if (!db) std::abort();
  (void)library::in_transaction(*db, [&]() -> Result<void> {
    auto stmt = db->prepare(
        "INSERT INTO local_cards (id, front, back, state, due_at, stability, difficulty, reps, "
        "last_review_at, created_at, updated_at) VALUES (?1, ?2, 'back', ?3, ?4, 5.0, 5.0, ?5, "
        "?6, 1, 1)");
    if (!stmt) return fail(stmt.error());
    const char* states[] = {"new", "review", "learning", "review"};
    for (int i = 0; i < kCards; ++i) {
      // The one prepared insert is reset before each card so that it can be bound and run again,
      // 100,000 times in the single transaction.
      stmt->reset();
      const std::string id = "card-" + std::to_string(i);
      const std::string front = "Question " + std::to_string(i);
      const bool due = i % 4 == 0;
      // Due cards fall up to 999 seconds before kNow (i=4 gives kNow-4); the others fall 60
      // seconds to a year after it (i=1 gives kNow+60+37).
      const std::int64_t due_at = due ? kNow - (i % 1000) : kNow + 60 + (i * 37) % (365 * 86400);
      // Only due cards with an even i/4 are new (i=0, 8, 16, …), which is one card in eight, with
      // 0 reps and a null last review; every other card takes its state from (i/7)%4, so i=9 gives
      // "review".
      const bool is_new = i % 4 == 0 && (i / 4) % 2 == 0;
      auto done =
          stmt->bind(1, std::string_view(id))
              .bind(2, std::string_view(front))
              .bind(3, std::string_view(is_new ? "new" : states[(i / 7) % 4]))
              .bind(4, due_at)
              .bind(5, std::int64_t{is_new ? 0 : 3})
              .bind_optional(6, is_new ? std::nullopt : std::optional<std::int64_t>(kNow - 86400))
              .run();
      // A failed insert returns its error at once, ending the loop before the remaining cards.
      if (!done) return done;
    }
    return {};
  });
}

struct Library {
  Library() : home(make_home()) { fill(home); }
  ~Library() { std::filesystem::remove_all(home); }
  std::filesystem::path home;
};

// The function-local static builds the 100,000-card library on first use and shares it with both
// benchmarks; its destructor removes the directory at exit, and the reviews change the same cards
// that due_cards lists.
Library& library_once() {
  static Library library;
  return library;
}

void BM_DueCards(benchmark::State& state) {
  library_once();
  commands::CommandContext context = commands::for_call({.now = [] { return kNow * 1000; }});
  const nlohmann::json args = {{"limit", 50}};
  for (auto _ : state) {
    auto reply = commands::dispatch(context, "due_cards", args);
    // With 25,000 cards due, a correct reply holds exactly the 50 asked for, so any other size
    // marks a failure.
    if (!reply || !*reply || (*reply)->json.size() != 50) state.SkipWithError("due_cards failed");
  }
}
BENCHMARK(BM_DueCards)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_ReviewCard(benchmark::State& state) {
  library_once();
  std::int64_t now = kNow;
  // The clock captures now by reference, so each review sees the time as advanced by the loop.
  commands::CommandContext context = commands::for_call({.now = [&now] { return now * 1000; }});
  int i = 0;
  for (auto _ : state) {
    // (i*4) % kCards walks the due cards 0, 4, 8, …, and the rating cycles through 1 to 4; for
    // example, i=2 reviews card-8 with rating 3.
    const nlohmann::json args = {{"cardId", "card-" + std::to_string((i * 4) % kCards)},
                                 {"rating", 1 + i % 4},
                                 {"answerMs", 900}};
    ++i;
    now += 30;
    auto reply = commands::dispatch(context, "review_card", args);
    if (!reply || !*reply) state.SkipWithError("review_card failed");
  }
}
BENCHMARK(BM_ReviewCard)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
