// The mechanics of semantic search at scale: a library of DOCUMENTS x
// PASSAGES passages (short synthetic texts) with one 768-component vector
// each (random, length 1), written through the vector store; then the
// median and 90th-percentile time of the nearest-passage scan (the 50
// nearest, what the fusion asks for) over the whole library and over one
// document, each opening the library as a command does, and the time of
// fusing two lists of 50. The vectors' size on disk is printed per passage.
//
// usage: bench_semantic_scan LIBRARY_DIR [DOCUMENTS] [PASSAGES] [RUNS]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "library/database.h"
#include "library/passage_vectors.h"
#include "retrieval/semantic_search.h"

namespace {

using namespace orvane;
using namespace orvane::bench;

constexpr std::size_t kDimensions = 768;
// The scan asks for this many and main stops with an error when fewer come back, so each timed
// scope must hold at least 50 passages: the one-document scan needs PASSAGES of 50 or more.
constexpr std::size_t kNearest = 50;

// Draws each component from a standard normal distribution and divides all of them by the
// Euclidean length, summed in double, so the result has length 1. For example, components (3, 4)
// have length 5 and become (0.6, 0.8).
std::vector<float> random_unit(std::mt19937& random) {
  std::normal_distribution<float> normal;
  std::vector<float> vector(kDimensions);
  double length = 0;
  for (float& x : vector) {
    x = normal(random);
    length += static_cast<double>(x) * x;
  }
  for (float& x : vector) x = static_cast<float>(x / std::sqrt(length));
  return vector;
}

// All three values are in milliseconds.
struct Times {
  double p50 = 0;
  double p90 = 0;
  double cpu = 0;  // processor time per run, ms: what a loaded machine hides
};

// Runs work once untimed, then `runs` more times with wall-clock timing, and sorts the times. p50
// is the element at size/2 and p90 the one at size*9/10, capped at the last index: with 15 runs
// these are indices 7 and 13. Expects runs of at least one.
template <class Work>
Times time_runs(int runs, Work work) {
  std::vector<double> times;
  work();  // warm-up: the pages in the cache, as for a learner asking again
  const std::clock_t cpu_start = std::clock();
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(ms_since(start));
  }
  // std::clock counts processor time over all timed runs together; multiplying by 1000 and
  // dividing by CLOCKS_PER_SEC and then by runs gives milliseconds per run.
  const double cpu = static_cast<double>(std::clock() - cpu_start) * 1000 / CLOCKS_PER_SEC / runs;
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 9 / 10)], cpu};
}

// Writing is skipped when the vector table already holds exactly documents × passages rows, so a
// rerun with the same sizes reuses the library. The fixed seed 7 makes the written vectors the
// same on every fill.
void fill(const std::filesystem::path& directory, int documents, int passages) {
  auto db = check(library::open_library_database(directory));
  if (scalar(db, "SELECT count(*) FROM local_passage_vectors") ==
      static_cast<std::int64_t>(documents) * passages) {
    return;
  }
  std::mt19937 random(7);
  const auto start = Clock::now();
  // All rows go in through one transaction.
  check(library::in_transaction(db, [&]() -> Result<void> {
    auto document = check(
        db.prepare("INSERT INTO local_documents (id, title, path, status, created_at, updated_at) "
                   "VALUES (?1, ?1, '/bench/' || ?1, 'chunked', 1, 1)"));
    auto chunk = check(db.prepare(
        "INSERT INTO local_chunks (id, document_id, position, text, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, 1, 1)"));
    for (int d = 0; d < documents; ++d) {
      const std::string id = "doc-" + std::to_string(d);
      // Each prepared statement is reset before it is bound again, so one prepared statement
      // serves every row.
      document.reset();
      check(document.bind(1, std::string_view(id)).run());
      for (int p = 0; p < passages; ++p) {
        const std::string chunk_id = id + "-" + std::to_string(p);
        chunk.reset();
        check(chunk.bind(1, std::string_view(chunk_id))
                  .bind(2, std::string_view(id))
                  .bind(3, std::int64_t{p})
                  .bind(4, std::string_view("Passage " + chunk_id))
                  .run());
        // Only chunk_id carries a value here; the vector is stored for the chunk just inserted.
        const library::PassageForVector passage{
            .chunk_id = chunk_id, .rowid = 0, .section_title = {}, .text = {}, .has_vector = false};
        check(library::store_passage_vector(db, passage, retrieval::kDefaultEmbeddingModel, 1,
                                            random_unit(random), 1));
      }
    }
    return {};
  }));
  std::printf("written: %d passages with vectors in %.1f s\n", documents * passages,
              ms_since(start) / 1000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) die("usage: bench_semantic_scan LIBRARY_DIR [DOCUMENTS] [PASSAGES] [RUNS]");
  const std::filesystem::path directory = argv[1];
  // With the defaults, 100 documents × 1000 passages give 100,000 vectors, and each scan is timed
  // over 15 runs.
  const int documents = argc > 2 ? std::atoi(argv[2]) : 100;
  const int passages = argc > 3 ? std::atoi(argv[3]) : 1000;
  const int runs = argc > 4 ? std::atoi(argv[4]) : 15;
  fill(directory, documents, passages);

  {
    auto db = check(library::open_library_database(directory));
    // dbstat sums the page sizes of the vector table and its automatic index. Dividing by the row
    // count gives the bytes on disk per vector, page overhead included, printed next to the 768 ×
    // 4 = 3072 bytes of raw float32 data.
    const std::int64_t bytes =
        scalar(db,
               "SELECT sum(pgsize) FROM dbstat WHERE name IN ('local_passage_vectors', "
               "'sqlite_autoindex_local_passage_vectors_1')");
    const std::int64_t count = scalar(db, "SELECT count(*) FROM local_passage_vectors");
    std::printf("vectors: %lld, %.0f bytes each on disk (%zu of float32 data)\n",
                static_cast<long long>(count), static_cast<double>(bytes) / count,
                kDimensions * sizeof(float));
  }

  // The query comes from a separate seed, not from fill's generator.
  std::mt19937 random(11);
  const std::vector<float> query = random_unit(random);
  for (const bool whole : {true, false}) {
    // No scope means the whole library; "doc-0" is the first document that fill writes.
    const std::optional<std::string> scope =
        whole ? std::nullopt : std::optional<std::string>("doc-0");
    // Each timed run opens the library anew, so the time includes the open, as it does for a
    // command.
    const Times times = time_runs(runs, [&] {
      auto db = check(library::open_library_database(directory));
      auto near = check(
          library::nearest_passages(db, scope, retrieval::kDefaultEmbeddingModel, query, kNearest));
      if (near.size() != kNearest) die("the scan found too few passages");
    });
    std::printf("nearest %zu, %s: p50 %.1f ms, p90 %.1f ms, processor time %.1f ms per scan\n",
                kNearest, whole ? "whole library" : "one document", times.p50, times.p90,
                times.cpu);
  }

  // words holds 0, 3, …, 147 and meaning holds 0, 5, …, 245. They share the ten multiples of 15
  // from 0 to 135, so the fusion meets both overlapping and distinct ids.
  std::vector<std::int64_t> words(kNearest);
  std::vector<std::int64_t> meaning(kNearest);
  for (std::size_t i = 0; i < kNearest; ++i) {
    words[i] = static_cast<std::int64_t>(i * 3);
    meaning[i] = static_cast<std::int64_t>(i * 5);
  }
  // Fusion is far quicker than a scan, so it runs 100 times as often: 1500 runs with the default.
  const Times fusion = time_runs(runs * 100, [&] {
    if (retrieval::fuse_rankings({words, meaning}).empty()) die("nothing fused");
  });
  std::printf("fusing two lists of %zu: p50 %.3f ms\n", kNearest, fusion.p50);
  return 0;
}
