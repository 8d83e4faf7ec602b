// The relevance index on a library that make_search_library wrote (whose
// passages are not indexed yet): the time to index every document, the
// index's size against the text's, and the median time of a search by
// relevance and by keyword counts over the whole library and over one
// document, each opening the library as a command does. With CPU=1 in the
// environment, each search column is followed by the median CPU time (user +
// system) of the same runs: on a loaded machine wall times include waiting.
// With REINDEX=1 every document is indexed again first (each in its own
// transaction, as an import does); INDEX_ONLY=1 stops after that.
//
// usage: bench_relevance_index LIBRARY_DIR [RUNS]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "library/database.h"
#include "library/passage_index.h"
#include "retrieval/passages.h"
#include "retrieval/relevance_ranking.h"

namespace {

using namespace orvane;
using namespace orvane::bench;

double cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Median {
  double wall = 0;
  double cpu = 0;
};

template <class Search>
Median median_ms(int runs, Search search) {
  std::vector<double> walls;
  std::vector<double> cpus;
  search();  // warm-up
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    const double cpu_start = cpu_ms();
    search();
    cpus.push_back(cpu_ms() - cpu_start);
    walls.push_back(ms_since(start));
  }
  std::sort(walls.begin(), walls.end());
  std::sort(cpus.begin(), cpus.end());
  return {walls[walls.size() / 2], cpus[cpus.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) die("usage: bench_relevance_index LIBRARY_DIR [RUNS]");
  const std::filesystem::path library = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;

  auto db = check(library::open_library_database(library));
  const auto documents = [&] {
    std::vector<std::string> ids;
    auto stmt = check(db.prepare("SELECT id FROM local_documents ORDER BY id"));
    while (check(stmt.step())) ids.push_back(stmt.text(0));
    return ids;
  }();
  if (documents.empty()) die("the library has no documents");

  if (check(library::passage_index_ready(db, std::nullopt)) == false ||
      std::getenv("REINDEX") != nullptr) {
    check(db.exec("DELETE FROM local_passage_index_documents"));
    check(db.exec("INSERT INTO local_passage_index (local_passage_index) VALUES ('delete-all')"));
    const auto start = Clock::now();
    const double cpu_start = cpu_ms();
    for (const std::string& id : documents) {
      check(library::in_transaction(db, [&] { return library::index_document_passages(db, id); }));
    }
    const double total = ms_since(start);
    std::printf("indexed %zu documents in %.1f s (%.1f ms per document)\n", documents.size(),
                total / 1000, total / static_cast<double>(documents.size()));
    if (std::getenv("CPU") != nullptr) {
      std::printf("indexing cpu %.2f s\n", (cpu_ms() - cpu_start) / 1000);
    }
    if (std::getenv("INDEX_ONLY") != nullptr) return 0;
  }
  const std::int64_t passages = scalar(db, "SELECT COUNT(*) FROM local_chunks");
  const std::int64_t text = scalar(db, "SELECT SUM(length(CAST(text AS BLOB))) FROM local_chunks");
  const std::int64_t index =
      scalar(db,
             "SELECT (SELECT SUM(length(block)) FROM local_passage_index_data) + "
             "(SELECT SUM(length(sz)) FROM local_passage_index_docsize) + "
             "(SELECT COUNT(*) * 24 FROM local_passage_index_idx)");
  std::printf("passages %lld, text %.1f MB, index %.1f MB (%.0f %% of the text)\n",
              static_cast<long long>(passages), static_cast<double>(text) / 1e6,
              static_cast<double>(index) / 1e6,
              100.0 * static_cast<double>(index) / static_cast<double>(text));

  const std::string one = documents[documents.size() / 2];
  const char* queries[] = {"package configuration error", "memory allocation failure",
                           "security update release"};
  const bool cpu = std::getenv("CPU") != nullptr;
  std::printf("%-30s", "query (median ms)");
  for (const char* column : {"bm25 all", "bm25 one", "keyword all", "keyword one"}) {
    std::printf(" %12s", column);
    if (cpu) std::printf(" %8s", "cpu");
  }
  std::printf("\n");
  for (const char* query : queries) {
    auto time = [&](std::optional<std::string> document, retrieval::PassageRanking ranking) {
      return median_ms(
          runs, [&] { check(retrieval::rank_passages(library, document, query, 8, ranking)); });
    };
    using retrieval::PassageRanking;
    const Median medians[] = {
        time(std::nullopt, PassageRanking::kRelevance), time(one, PassageRanking::kRelevance),
        time(std::nullopt, PassageRanking::kKeyword), time(one, PassageRanking::kKeyword)};
    std::printf("%-30s", query);
    for (const Median& median : medians) {
      std::printf(" %12.1f", median.wall);
      if (cpu) std::printf(" %8.1f", median.cpu);
    }
    std::printf("\n");
  }
  return 0;
}
