// In-process search timings over the library that bench/run-search.sh
// builds (bench/data/search): search_local_chunks through the command table,
// over the whole library and over one document, next to SQLite answering the
// same candidate question with lower(text) LIKE '%term%' on its own
// connection; and a selection of a whole page (800 terms, as an explanation
// of that selection searches) over the same library, which should take about
// as long as the three-term query. Skips when the library has not been built.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "commands/table.h"
#include "library/database.h"
#include "retrieval/ranking.h"

namespace {

using namespace orvane;

constexpr const char* kQuery = "package configuration error";
constexpr const char* kDocument = "local-bench-042";

std::filesystem::path data_home() {
  return std::filesystem::path(ORVANE_SOURCE_DIR) / "bench/data/search/home";
}

bool have_library(benchmark::State& state) {
  if (std::filesystem::exists(data_home() / ".orvane-tutor/orvane-tutor-local.db")) {
    setenv("HOME", data_home().c_str(), 1);
    unsetenv("USERPROFILE");
    return true;
  }
  state.SkipWithError("run bench/run-search.sh first to build bench/data/search");
  return false;
}

void search(benchmark::State& state, nlohmann::json args) {
  if (!have_library(state)) return;
  commands::CommandContext context = commands::for_call({});
  for (auto _ : state) {
    auto reply = commands::dispatch(context, "search_local_chunks", args);
    if (!reply || !*reply) state.SkipWithError("search_local_chunks failed");
  }
}

// About a page of the corpus: the first 800 query terms from a point a third
// of the way in, as the text a learner would select.
std::string page_selection() {
  std::ifstream in(std::filesystem::path(ORVANE_SOURCE_DIR) / "bench/data/search/corpus.txt",
                   std::ios::binary);
  const std::string corpus{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::size_t begin = corpus.size() / 3;
  while (begin < corpus.size() && corpus[begin] != '\n') ++begin;
  std::size_t end = begin;
  while (end < corpus.size()) {
    end = std::min(corpus.size(), end + 64);
    if (retrieval::query_terms(std::string_view(corpus).substr(begin, end - begin)).size() >= 800)
      break;
  }
  return corpus.substr(begin, end - begin);
}

void sqlite_like(benchmark::State& state, bool one_document) {
  if (!have_library(state)) return;
  const std::string sql = std::string("SELECT id FROM local_chunks WHERE ") +
                          (one_document ? "document_id = ?1 AND " : "?1 IS NULL AND ") +
                          "(lower(text) LIKE '%package%' OR lower(text) LIKE '%configuration%' OR "
                          "lower(text) LIKE '%error%')";
  for (auto _ : state) {
    auto db = library::Database::open(data_home() / ".orvane-tutor/orvane-tutor-local.db");
    auto statement = db->prepare(sql);
    if (one_document) {
      statement->bind(1, std::string_view(kDocument));
    } else {
      statement->bind_null(1);
    }
    std::int64_t rows = 0;
    while (*statement->step()) ++rows;
    benchmark::DoNotOptimize(rows);
  }
}

// The passage row query of a search alone (open, read every row, score
// nothing): the floor under search_local_chunks.
void rows_only(benchmark::State& state, bool one_document) {
  if (!have_library(state)) return;
  for (auto _ : state) {
    auto db = library::open_library_database(data_home() / ".orvane-tutor");
    auto statement = db->prepare(
        "SELECT c.id, c.document_id, d.title, c.section_id, COALESCE(s.title, ''), c.position, "
        "c.text FROM local_chunks c JOIN local_documents d ON d.id = c.document_id LEFT JOIN "
        "local_sections s ON s.id = c.section_id WHERE (?1 IS NULL OR c.document_id = ?1) ORDER "
        "BY c.document_id ASC, c.position ASC");
    if (one_document) {
      statement->bind(1, std::string_view(kDocument));
    } else {
      statement->bind_null(1);
    }
    std::size_t bytes = 0;
    while (*statement->step()) bytes += statement->text_view(6).size();
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_RowsOnlyLibrary(benchmark::State& state) {
  rows_only(state, false);
}
void BM_RowsOnlyDocument(benchmark::State& state) {
  rows_only(state, true);
}
void BM_SearchLibrary(benchmark::State& state) {
  search(state, {{"query", kQuery}});
}
void BM_SearchDocument(benchmark::State& state) {
  search(state, {{"query", kQuery}, {"documentId", kDocument}});
}
void BM_SearchLibraryPageSelection(benchmark::State& state) {
  const std::string query = page_selection();
  state.counters["terms"] = static_cast<double>(retrieval::query_terms(query).size());
  search(state, {{"query", query}});
}
// The fixed cost every command pays: opening the library (schema batch and
// version stamp). A query without terms stops right after it.
void BM_OpenOnly(benchmark::State& state) {
  search(state, {{"query", "a"}});
}
void BM_SqliteLikeLibrary(benchmark::State& state) {
  sqlite_like(state, false);
}
void BM_SqliteLikeDocument(benchmark::State& state) {
  sqlite_like(state, true);
}

BENCHMARK(BM_OpenOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RowsOnlyLibrary)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RowsOnlyDocument)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SearchLibrary)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SearchLibraryPageSelection)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SqliteLikeLibrary)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SearchDocument)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SqliteLikeDocument)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
