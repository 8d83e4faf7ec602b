#include "library/passage_rank_bound.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "library/passage_tokenizer.h"

namespace orvane::library {
namespace {

// bm25()'s constants (FTS5 fixes them).
constexpr double kK1 = 1.2;
constexpr double kB = 0.75;
// Room for the bound's rounding against bm25()'s: both are a few
// operations on doubles, far below this.
constexpr double kBoundMargin = 1e-9;

// What the bound needs of the whole query, worked out on its first use: the
// terms' inverse document frequencies and the average row length, as
// bm25() computes them.
struct QueryFigures {
  std::vector<double> idf;
  std::vector<double> frequency;  // per row, reused
  double average_length = 0;
};

void free_figures(void* figures) {
  delete static_cast<QueryFigures*>(figures);
}

int count_rows(const Fts5ExtensionApi*, Fts5Context*, void* rows) {
  ++*static_cast<std::int64_t*>(rows);
  return SQLITE_OK;
}

int query_figures(const Fts5ExtensionApi* api, Fts5Context* fts, QueryFigures** out) {
  auto* figures = static_cast<QueryFigures*>(api->xGetAuxdata(fts, 0));
  if (figures != nullptr) {
    *out = figures;
    return SQLITE_OK;
  }
  figures = new (std::nothrow) QueryFigures();
  if (figures == nullptr) return SQLITE_NOMEM;
  sqlite3_int64 rows = 0;
  sqlite3_int64 tokens = 0;
  int rc = api->xRowCount(fts, &rows);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  const int phrases = api->xPhraseCount(fts);
  try {
    figures->idf.resize(static_cast<std::size_t>(phrases));
    figures->frequency.resize(static_cast<std::size_t>(phrases));
  } catch (const std::bad_alloc&) {
    rc = SQLITE_NOMEM;
  }
  if (rc == SQLITE_OK && rows > 0) {
    figures->average_length = static_cast<double>(tokens) / static_cast<double>(rows);
  }
  for (int i = 0; rc == SQLITE_OK && i < phrases; ++i) {
    std::int64_t hits = 0;
    rc = api->xQueryPhrase(fts, i, &hits, count_rows);
    const double n = static_cast<double>(rows);
    const double h = static_cast<double>(hits);
    const double idf = std::log((n - h + 0.5) / (h + 0.5));
    figures->idf[static_cast<std::size_t>(i)] = idf <= 0.0 ? 1e-6 : idf;
  }
  if (rc != SQLITE_OK) {
    delete figures;
    return rc;
  }
  // xSetAuxdata frees what it is given when it fails.
  if (rc = api->xSetAuxdata(fts, figures, free_figures); rc != SQLITE_OK) return rc;
  *out = figures;
  return SQLITE_OK;
}

void may_rank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int count,
              sqlite3_value** values) {
  const auto* floor =
      count > 0 ? static_cast<const RankFloor*>(sqlite3_value_pointer(values[0], kRankFloorPointer))
                : nullptr;
  if (floor == nullptr || floor->at_least < 2) {
    sqlite3_result_int(context, 1);
    return;
  }
  QueryFigures* figures = nullptr;
  if (const int rc = query_figures(api, fts, &figures); rc != SQLITE_OK) {
    sqlite3_result_error_code(context, rc);
    return;
  }
  std::ranges::fill(figures->frequency, 0.0);
  int instances = 0;
  int rc = api->xInstCount(fts, &instances);
  for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
    int phrase = 0;
    int column = 0;
    int offset = 0;
    rc = api->xInst(fts, i, &phrase, &column, &offset);
    if (rc != SQLITE_OK) break;
    // bm25()'s weights: the one given for the column, else 1.
    const double weight = count > column + 1 ? sqlite3_value_double(values[column + 1]) : 1.0;
    figures->frequency[static_cast<std::size_t>(phrase)] += weight;
  }
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(context, rc);
    return;
  }
  // The row holds at least its matched words; a longer row scores less.
  const double length = static_cast<double>(instances);
  const double shortness =
      figures->average_length > 0 ? kK1 * (1 - kB + kB * length / figures->average_length) : 0;
  double bound = 0;
  for (std::size_t i = 0; i < figures->frequency.size(); ++i) {
    const double f = figures->frequency[i];
    if (f <= 0) continue;
    bound += figures->idf[i] * (f * (kK1 + 1.0)) / (f + shortness);
  }
  bound = bound * (1 + kBoundMargin) + kBoundMargin;
  // round(score × 1000) reaches at_least only from at_least - 0.5 up.
  const bool may = bound * 1000 >= static_cast<double>(floor->at_least) - 0.5;
  sqlite3_result_int(context, may ? 1 : 0);
}

}  // namespace

Result<void> register_rank_bound(Database& db) {
  auto api = fts5_api_of(db);
  if (!api) return fail(api.error());
  const std::string name(kRankBoundFunction);
  if ((*api)->xCreateFunction(*api, name.c_str(), nullptr, may_rank, nullptr) != SQLITE_OK) {
    return fail(std::string(sqlite3_errmsg(db.handle())));
  }
  return {};
}

}  // namespace orvane::library
