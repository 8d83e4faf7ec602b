#include "library/passage_rank_bound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace orvane::library {
namespace {

// Rows of filler words with, now and then, a few of the query words in
// varied counts, and titles that weigh double; every tenth row is nothing
// but one query word (where the bound is tightest: the row is exactly as
// long as its matches). The query words are rare enough for BM25 to give
// them weight.
Database ranked_table() {
  auto db = Database::open(":memory:");
  EXPECT_TRUE(db);
  EXPECT_TRUE(register_rank_bound(*db));
  EXPECT_TRUE(db->exec("CREATE VIRTUAL TABLE t USING fts5(text, title)"));
  const std::vector<std::string> query_words = {"alpha", "beta", "gamma", "delta"};
  std::mt19937 random(7);
  auto filler = [&] { return "w" + std::to_string(random() % 50); };
  auto insert = db->prepare("INSERT INTO t (text, title) VALUES (?1, ?2)");
  EXPECT_TRUE(insert);
  for (int row = 0; row < 400; ++row) {
    std::string text;
    std::string title;
    const std::string& word = query_words[static_cast<std::size_t>(row / 10 % 4)];
    if (row % 10 == 0) {
      text = word;
      for (int i = 0; i < row / 40; ++i) text += " " + word;
    } else {
      const int length = 1 + static_cast<int>(random() % 60);
      for (int i = 0; i < length; ++i) {
        text += (random() % 12 == 0 ? query_words[random() % 4] : filler()) + " ";
      }
      if (random() % 4 == 0) title = query_words[random() % 4];
    }
    insert->reset();
    EXPECT_TRUE(insert->bind(1, std::string_view(text)).bind(2, std::string_view(title)).run());
  }
  return std::move(*db);
}

TEST(PassageRankBound, TurnsAwayOnlyRowsThatScoreBelowTheFloor) {
  Database db = ranked_table();
  auto query = db.prepare(
      "SELECT MAX(1, CAST(round(-bm25(t, 1.0, 2.0) * 1000) AS INTEGER)), "
      "orvane_may_rank(t, ?2, 1.0, 2.0) FROM t WHERE t MATCH ?1");
  ASSERT_TRUE(query);
  for (const std::string_view terms :
       {"alpha", "alpha OR beta", "gamma OR delta OR alpha", "beta OR w7", "nowhere OR delta"}) {
    // Every score the query gives, and the floors on and around them.
    std::vector<std::int64_t> scores;
    RankFloor none;
    query->reset();
    query->bind(1, terms).bind_pointer(2, &none, kRankFloorPointer);
    for (auto more = query->step(); more && *more; more = query->step()) {
      scores.push_back(query->int64(0));
      EXPECT_EQ(query->int64(1), 1) << "a floor below 2 lets every row through";
    }
    ASSERT_FALSE(scores.empty()) << terms;
    std::vector<std::int64_t> floors = {2};
    for (const std::int64_t score : scores) floors.insert(floors.end(), {score, score + 1});
    std::ranges::sort(floors);
    floors.erase(std::ranges::unique(floors).begin(), floors.end());

    std::size_t turned_away = 0;
    for (const std::int64_t at_least : floors) {
      RankFloor floor{at_least};
      query->reset();
      query->bind(1, terms).bind_pointer(2, &floor, kRankFloorPointer);
      for (auto more = query->step(); more && *more; more = query->step()) {
        if (query->int64(1) != 0) continue;
        ++turned_away;
        EXPECT_LT(query->int64(0), at_least) << terms << ": a row that reaches the floor";
      }
    }
    // The bound is worth having: it does turn rows away.
    EXPECT_GT(turned_away, 0u) << terms;
  }
}

TEST(PassageRankBound, WithoutTheFloorPointerEveryRowPasses) {
  Database db = ranked_table();
  auto query = db.prepare(
      "SELECT count(*) FROM t WHERE t MATCH 'alpha' AND orvane_may_rank(t, ?1, 1.0, 2.0)");
  ASSERT_TRUE(query);
  // A plain value where the pointer belongs (SQL cannot forge one).
  query->bind(1, std::int64_t{1000000});
  ASSERT_TRUE(query->step_row());
  auto all = db.prepare("SELECT count(*) FROM t WHERE t MATCH 'alpha'");
  ASSERT_TRUE(all && all->step_row());
  EXPECT_EQ(query->int64(0), all->int64(0));
}

}  // namespace
}  // namespace orvane::library
