// The keyword-count ranking on a large library (one that make_search_library
// built): the lower-cased copies' cost (time to write them for a library
// that lacks them, their size against the text), then QUERIES
// queries drawn reproducibly from the passages' own words, each searched
// through search_passages on the copies and checked against a reference
// computed here in one pass over the original text (each passage lower-cased
// from local_chunks, every query's best 8 kept by score, title, position,
// document id); and the first CLASSIC queries again with the copies set
// aside (the library as an older build left it), also checked.
//
// usage: bench_keyword_scan LIBRARY_DIR [QUERIES] [CLASSIC]
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "library/database.h"
#include "library/passage_folds.h"
#include "retrieval/passages.h"
#include "retrieval/ranking.h"
#include "text/unicode.h"

namespace {

using namespace orvane;
using namespace orvane::bench;

constexpr std::size_t kLimit = 8;

struct Row {
  std::int64_t score;
  std::string title;
  std::int64_t position;
  std::string document_id;
  std::string chunk_id;
};

bool before(const Row& a, const Row& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.title != b.title) return a.title < b.title;
  if (a.position != b.position) return a.position < b.position;
  return a.document_id < b.document_id;
}

double cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Words of 3 bytes or more from the text, as the query reader cuts them.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  for (auto& term : retrieval::query_terms(text)) {
    if (term.size() >= 3) words.push_back(std::move(term));
  }
  return words;
}

// Query i: 1-3 words of one passage picked at random; every fifth in
// capitals, as typed with caps lock.
std::vector<std::string> draw_queries(library::Database& db, std::size_t count) {
  std::mt19937_64 random(20261214);
  const std::int64_t last = scalar(db, "SELECT max(rowid) FROM local_chunks");
  auto row = check(db.prepare("SELECT text FROM local_chunks WHERE rowid = ?1"));
  std::vector<std::string> queries;
  while (queries.size() < count) {
    row.reset();
    if (!check(row.bind(1, static_cast<std::int64_t>(random() % last) + 1).step())) continue;
    const auto words = words_of(row.text_view(0));
    if (words.empty()) continue;
    std::string query;
    for (std::size_t w = 0; w <= queries.size() % 3; ++w) {
      query += (query.empty() ? "" : " ") + words[random() % words.size()];
    }
    if (queries.size() % 5 == 4) query = text::ascii_upper(query);
    queries.push_back(std::move(query));
  }
  return queries;
}

// Every query's best rows in one pass over the original text.
std::vector<std::vector<Row>> reference(library::Database& db,
                                        const std::vector<std::string>& queries) {
  std::vector<std::unique_ptr<retrieval::PassageScorer>> scorers;
  for (const auto& query : queries) {
    scorers.push_back(std::make_unique<retrieval::PassageScorer>(retrieval::query_terms(query)));
  }
  std::vector<std::vector<Row>> best(queries.size());
  auto rows = check(
      db.prepare("SELECT c.id, c.document_id, d.title, c.position, c.text FROM local_chunks c "
                 "JOIN local_documents d ON d.id = c.document_id"));
  text::LowerCaser lower;
  while (check(rows.step())) {
    const std::string_view lowered = lower.lower(rows.text_view(4));
    for (std::size_t q = 0; q < queries.size(); ++q) {
      const std::int64_t score = scorers[q]->score_lowered(lowered);
      if (score == 0) continue;
      auto& kept = best[q];
      if (kept.size() == kLimit && score < kept.back().score) continue;
      Row row{score, rows.text(2), rows.int64(3), rows.text(1), rows.text(0)};
      if (kept.size() == kLimit && !before(row, kept.back())) continue;
      kept.insert(std::upper_bound(kept.begin(), kept.end(), row, before), std::move(row));
      if (kept.size() > kLimit) kept.pop_back();
    }
  }
  return best;
}

struct Timings {
  std::vector<double> wall;
  std::vector<double> cpu;
  std::size_t mismatches = 0;
};

Timings run(const std::filesystem::path& library, const std::vector<std::string>& queries,
            const std::vector<std::vector<Row>>& expected, std::size_t count) {
  Timings timings;
  for (std::size_t q = 0; q < count; ++q) {
    const double cpu = cpu_ms();
    const auto start = Clock::now();
    const auto found = check(retrieval::search_passages(library, std::nullopt, queries[q], kLimit));
    timings.wall.push_back(ms_since(start));
    timings.cpu.push_back(cpu_ms() - cpu);
    bool same = found.size() == expected[q].size();
    for (std::size_t i = 0; same && i < found.size(); ++i) {
      same = found[i].chunk_id == expected[q][i].chunk_id && found[i].score == expected[q][i].score;
    }
    if (!same) {
      ++timings.mismatches;
      std::fprintf(stderr, "different results for \"%s\"\n", queries[q].c_str());
    }
  }
  return timings;
}

double percentile(std::vector<double> values, double p) {
  std::ranges::sort(values);
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

void report(const char* what, const Timings& t) {
  std::printf(
      "%-28s %4zu queries: p50 %7.1f ms, p90 %7.1f ms, max %7.1f ms; CPU p50 %7.1f ms; "
      "%zu different from the reference\n",
      what, t.wall.size(), percentile(t.wall, 0.5), percentile(t.wall, 0.9),
      percentile(t.wall, 1.0), percentile(t.cpu, 0.5), t.mismatches);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) die("usage: bench_keyword_scan LIBRARY_DIR [QUERIES] [CLASSIC]");
  const std::filesystem::path library = argv[1];
  const std::size_t count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 300;
  const std::size_t classic = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 5;
  auto db = check(library::open_library_database(library));

  const auto missing = check(library::documents_missing_folds(db));
  if (!missing.empty()) {
    const auto start = Clock::now();
    for (const auto& id : missing) {
      check(library::in_transaction(db, [&] { return library::fold_document_passages(db, id); }));
    }
    std::printf("copied %zu documents in %.1f s\n", missing.size(), ms_since(start) / 1000);
  }
  const std::int64_t passages = scalar(db, "SELECT count(*) FROM local_chunks");
  const std::int64_t text = scalar(db, "SELECT sum(length(CAST(text AS BLOB))) FROM local_chunks");
  const std::int64_t copies = scalar(db, "SELECT sum(bytes) FROM local_passage_fold_documents");
  std::printf("passages %lld, text %.1f MB, copies %.1f MB (%.2f x the text)\n",
              static_cast<long long>(passages), static_cast<double>(text) / 1e6,
              static_cast<double>(copies) / 1e6,
              static_cast<double>(copies) / static_cast<double>(text));

  const auto queries = draw_queries(db, count);
  const auto start = Clock::now();
  const auto expected = reference(db, queries);
  std::printf("reference for %zu queries in %.1f s\n", queries.size(), ms_since(start) / 1000);

  const Timings copied = run(library, queries, expected, queries.size());
  report("from the copies", copied);

  // The copies set aside: unlisted, as in a library from before them.
  const std::size_t n = std::min(classic, queries.size());
  Timings lowering;
  if (n > 0) {
    check(
        db.exec("CREATE TEMP TABLE kept AS SELECT * FROM local_passage_fold_documents; "
                "DELETE FROM local_passage_fold_documents"));
    lowering = run(library, queries, expected, n);
    check(db.exec("INSERT INTO local_passage_fold_documents SELECT * FROM temp.kept"));
    report("lower-casing each passage", lowering);
  }
  return copied.mismatches + lowering.mismatches == 0 ? 0 : 1;
}
