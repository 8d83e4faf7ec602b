// A cheap test that a relevance query puts before bm25() on each matching
// row: whether the row's score could still reach the scores of the best rows
// the caller has read so far. A common word matches tens of thousands of
// passages, and bm25() reads each one's length from the index's size table,
// a lookup per row that was most of a query's time; the test needs only
// the row's term counts, which FTS5 has in memory.
//
// In SQL: kRankBoundFunction(local_passage_index, ?floor, w1, w2, ...)
// where ?floor is a RankFloor bound with Statement::bind_pointer(...,
// kRankFloorPointer) and w1... are the column weights given to bm25(). It
// is false only when the row's BM25 score, as bm25() computes it with those
// weights, is certainly below the floor: the bound takes each term's count
// as it is and the row's length as no more than its matched words (BM25
// only grows as a row gets shorter), with a margin for rounding. Rows it
// keeps are scored by bm25() itself, so the scores are bm25()'s.
#pragma once

#include <cstdint>
#include <string_view>

#include "library/sqlite.h"
#include "result.h"

namespace orvane::library {

inline constexpr std::string_view kRankBoundFunction = "orvane_may_rank";
inline constexpr const char* kRankFloorPointer = "orvane_rank_floor";

// The caller's floor, raised as it reads rows: a row passes when its score,
// -bm25() × 1000 rounded to an integer, could be at least `at_least`.
// Below 2 every row passes (scores are at least 1).
struct RankFloor {
  std::int64_t at_least = 0;
};

// Registers the function on this connection (open_library_database does).
Result<void> register_rank_bound(Database& db);

}  // namespace orvane::library
