/*
 * scan_folded_passages picks a worker count and shares the files out by size. Each share is
 * scanned by scan_files with its own scorer and BestHits. The calling thread scans share 0 and any
 * share no thread could be started for. After the join, the per-worker bests are merged by beats
 * and cut to limit. The workers share only the stale flag: one file that is unreadable or of the
 * wrong size makes the whole scan return nullopt.
 */
#include "retrieval/keyword_scan.h"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <system_error>
#include <thread>

#include "platform/read_file.h"
#include "retrieval/ranking.h"

namespace orvane::retrieval {
namespace {

// Below this much text per extra worker one worker is as quick: starting a
// thread costs about as much as scanning a hundred kilobytes.
constexpr std::uint64_t kBytesPerExtraWorker = std::uint64_t{1} << 20;
constexpr unsigned kMostWorkers = 8;

struct Hit {
  std::int64_t score;
  const library::FoldFile* document;
  std::int64_t position;
  std::int64_t chunk_rowid;
};

// A strict order whose last key is chunk_rowid, so the merged ranking does not depend on which
// worker found a hit.
bool beats(const Hit& a, const Hit& b) {
  if (a.score != b.score) return a.score > b.score;
  if (const int order = a.document->document_title.compare(b.document->document_title);
      order != 0) {
    return order < 0;
  }
  if (a.position != b.position) return a.position < b.position;
  if (const int order = a.document->document_id.compare(b.document->document_id); order != 0) {
    return order < 0;
  }
  return a.chunk_rowid < b.chunk_rowid;
}

// The best `limit` hits offered so far, best first.
class BestHits {
 public:
  explicit BestHits(std::size_t limit) : limit_(limit) { hits_.reserve(limit + 1); }

  // Whether a hit of this score could be kept.
  bool may_keep(std::int64_t score) const {
    // The test uses >= because an equal score can still win on a tie-break. It is a cheap check
    // made before a Hit is built.
    return hits_.size() < limit_ || score >= hits_.back().score;
  }

  void offer(const Hit& hit) {
    if (hits_.size() == limit_ && !beats(hit, hits_.back())) return;
    // upper_bound keeps the list best first. The limit + 1 reserve lets this insert happen before
    // the pop without reallocating.
    hits_.insert(std::upper_bound(hits_.begin(), hits_.end(), hit, beats), hit);
    if (hits_.size() > limit_) hits_.pop_back();
  }

  std::vector<Hit>& hits() { return hits_; }

 private:
  std::size_t limit_;
  std::vector<Hit> hits_;
};

// One worker's files, scanned in turn. Stops early, with `stale` set, at a
// file that is not as listed.
std::vector<Hit> scan_files(const std::vector<const library::FoldFile*>& files,
                            const std::vector<std::string>& terms, std::size_t limit,
                            std::atomic<bool>& stale) {
  PassageScorer scorer(terms);
  BestHits best(limit);
  for (const library::FoldFile* file : files) {
    // A relaxed load is enough: the flag only cuts work short, and the caller reads it after
    // joining.
    if (stale.load(std::memory_order_relaxed)) break;
    auto bytes = platform::read_file(file->path, file->bytes);
    // A short read and a false from for_each_folded_passage both count as a file not as listed.
    const bool read =
        bytes && bytes->size() == file->bytes &&
        library::for_each_folded_passage(*bytes, [&](std::int64_t chunk_rowid,
                                                     std::int64_t position,
                                                     std::string_view lowered) {
          const std::int64_t score = scorer.score_lowered(lowered);
          // Passages scoring 0 are never ranked.
          if (score == 0 || !best.may_keep(score)) return;
          best.offer(
              {.score = score, .document = file, .position = position, .chunk_rowid = chunk_rowid});
        });
    if (!read) {
      stale = true;
      break;
    }
  }
  return std::move(best.hits());
}

// The files shared out among `workers`, largest first to the least loaded.
std::vector<std::vector<const library::FoldFile*>> share_out(
    const std::vector<library::FoldFile>& files, unsigned workers) {
  std::vector<const library::FoldFile*> by_size;
  for (const auto& file : files) by_size.push_back(&file);
  std::ranges::sort(by_size, std::greater{}, &library::FoldFile::bytes);
  std::vector<std::vector<const library::FoldFile*>> shares(workers);
  std::vector<std::uint64_t> load(workers, 0);
  for (const auto* file : by_size) {
    // Greedy placement, with ties going to the lowest index. For example, files of 5, 3, 3 and 2
    // MiB over two workers go 5→0, 3→1, 3→1, then 2→0, leaving loads of 7 and 6.
    const auto least = static_cast<std::size_t>(std::ranges::min_element(load) - load.begin());
    shares[least].push_back(file);
    load[least] += file->bytes;
  }
  return shares;
}

unsigned worker_count(const std::vector<library::FoldFile>& files) {
  const std::uint64_t bytes = std::accumulate(
      files.begin(), files.end(), std::uint64_t{0},
      [](std::uint64_t sum, const library::FoldFile& file) { return sum + file.bytes; });
  // hardware_concurrency may report 0, so it is clamped to 1..8.
  const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, kMostWorkers);
  // For example, 2.5 MiB in 12 files gives 2 workers. An empty file list gives 0 wanted, which the
  // max below raises to one worker with an empty share.
  const auto wanted = static_cast<unsigned>(std::min<std::uint64_t>(
      std::max<std::uint64_t>(1, bytes / kBytesPerExtraWorker), files.size()));
  return std::max(1u, std::min(cores, wanted));
}

}  // namespace

std::optional<std::vector<ScoredPassage>> scan_folded_passages(
    const std::vector<library::FoldFile>& files, const std::vector<std::string>& terms,
    std::size_t limit) {
  const auto shares = share_out(files, worker_count(files));
  std::atomic<bool> stale = false;
  std::vector<std::vector<Hit>> found(shares.size());
  {
    std::vector<std::jthread> threads;
    // Share 0 is always scanned by the calling thread, so one thread fewer is started.
    std::vector<std::size_t> on_caller{0};
    for (std::size_t i = 1; i < shares.size(); ++i) {
      try {
        // Each thread writes only its own found[i], so the vector needs no lock.
        threads.emplace_back([&, i] { found[i] = scan_files(shares[i], terms, limit, stale); });
      } catch (const std::system_error&) {
        // No thread to be had: this share is scanned here instead.
        on_caller.push_back(i);
      }
    }
    for (const std::size_t i : on_caller) found[i] = scan_files(shares[i], terms, limit, stale);
  }  // joins
  // The flag is read after the join, so every worker has finished writing it.
  if (stale) return std::nullopt;

  std::vector<Hit> all;
  for (const auto& hits : found) all.insert(all.end(), hits.begin(), hits.end());
  // Each worker kept its own best limit hits, so the overall best limit hits are all in this
  // union.
  std::ranges::sort(all, beats);
  if (all.size() > limit) all.resize(limit);
  std::vector<ScoredPassage> best;
  best.reserve(all.size());
  for (const Hit& hit : all) best.push_back({.chunk_rowid = hit.chunk_rowid, .score = hit.score});
  return best;
}

}  // namespace orvane::retrieval
