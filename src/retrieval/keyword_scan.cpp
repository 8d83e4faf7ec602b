#include "retrieval/keyword_scan.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "library/database.h"
#include "retrieval/ranking.h"

namespace orvane::retrieval {
namespace {

// Below this many passages one worker is as quick: starting another and
// opening its connection costs about a millisecond.
constexpr std::int64_t kRowsPerExtraWorker = 20'000;
constexpr unsigned kMostWorkers = 8;

// The copies are read in place from the mapped file instead of through
// SQLite's small page cache one system call at a time. SQLite caps it at
// its own build's limit (2 GB on Debian); pages beyond are read as usual.
constexpr std::int64_t kScanMapBytes = std::int64_t{1} << 34;

constexpr std::string_view kLibraryFolds =
    "SELECT chunk_rowid, document_rowid, position, text FROM local_passage_folds "
    "WHERE chunk_rowid BETWEEN ?1 AND ?2";
constexpr std::string_view kDocumentFolds =
    "SELECT f.chunk_rowid, f.document_rowid, f.position, f.text "
    "FROM local_chunks c JOIN local_passage_folds f ON f.chunk_rowid = c.rowid "
    "WHERE c.document_id = ?1";

struct DocumentKey {
  std::string id;
  std::string title;
};
using Documents = std::unordered_map<std::int64_t, DocumentKey>;

struct Hit {
  std::int64_t score;
  const DocumentKey* document;
  std::int64_t position;
  std::int64_t chunk_rowid;
};

bool beats(const Hit& a, const Hit& b) {
  if (a.score != b.score) return a.score > b.score;
  if (const int order = a.document->title.compare(b.document->title); order != 0) return order < 0;
  if (a.position != b.position) return a.position < b.position;
  if (const int order = a.document->id.compare(b.document->id); order != 0) return order < 0;
  return a.chunk_rowid < b.chunk_rowid;
}

// The best `limit` hits offered so far, best first.
class BestHits {
 public:
  explicit BestHits(std::size_t limit) : limit_(limit) { hits_.reserve(limit + 1); }

  // Whether a hit of this score could be kept, before its document is
  // looked up.
  bool may_keep(std::int64_t score) const {
    return hits_.size() < limit_ || score >= hits_.back().score;
  }

  void offer(const Hit& hit) {
    if (hits_.size() == limit_ && !beats(hit, hits_.back())) return;
    hits_.insert(std::upper_bound(hits_.begin(), hits_.end(), hit, beats), hit);
    if (hits_.size() > limit_) hits_.pop_back();
  }

  std::vector<Hit>& hits() { return hits_; }

 private:
  std::size_t limit_;
  std::vector<Hit> hits_;
};

Result<Documents> load_documents(library::Database& db) {
  auto stmt = db.prepare("SELECT rowid, id, title FROM local_documents");
  if (!stmt) return fail(stmt.error());
  Documents documents;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    documents.emplace(stmt->int64(0), DocumentKey{std::string(stmt->text_view(1)),
                                                  std::string(stmt->text_view(2))});
  }
  return documents;
}

// Scores every row the statement gives. A passage of a document added after
// `documents` was read is left out: it came after the search began.
Result<std::vector<Hit>> scan_rows(library::Database& db, library::Statement& rows,
                                   const Documents& documents,
                                   const std::vector<std::string>& terms, std::size_t limit) {
  if (auto mapped = db.exec("PRAGMA mmap_size = " + std::to_string(kScanMapBytes)); !mapped) {
    return fail(mapped.error());
  }
  PassageScorer scorer(terms);
  BestHits best(limit);
  for (;;) {
    auto more = rows.step();
    if (!more) return fail(more.error());
    if (!*more) break;
    // As a BLOB the bytes come straight from the page; as TEXT SQLite would
    // copy them to add a terminating NUL.
    const auto bytes = rows.blob_view(3);
    const std::int64_t score = scorer.score_lowered(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (score == 0 || !best.may_keep(score)) continue;
    const auto document = documents.find(rows.int64(1));
    if (document == documents.end()) continue;
    best.offer({.score = score,
                .document = &document->second,
                .position = rows.int64(2),
                .chunk_rowid = rows.int64(0)});
  }
  return std::move(best.hits());
}

Result<std::vector<Hit>> scan_slice(library::Database& db, const Documents& documents,
                                    const std::vector<std::string>& terms, std::size_t limit,
                                    std::int64_t first, std::int64_t last) {
  auto rows = db.prepare(kLibraryFolds);
  if (!rows) return fail(rows.error());
  rows->bind(1, first).bind(2, last);
  return scan_rows(db, *rows, documents, terms, limit);
}

Result<std::pair<std::int64_t, std::int64_t>> rowid_range(library::Database& db) {
  auto stmt = db.prepare(
      "SELECT COALESCE(min(chunk_rowid), 0), COALESCE(max(chunk_rowid), -1) "
      "FROM local_passage_folds");
  if (!stmt) return fail(stmt.error());
  if (auto row = stmt->step_row(); !row) return fail(row.error());
  return std::pair{stmt->int64(0), stmt->int64(1)};
}

unsigned worker_count(std::int64_t rows) {
  const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, kMostWorkers);
  const auto wanted = static_cast<unsigned>(std::max<std::int64_t>(1, rows / kRowsPerExtraWorker));
  return std::min(cores, wanted);
}

// The library's slices scanned by `workers` workers, the first on the
// caller's connection and thread. A worker that cannot be started leaves its
// slice to the caller's thread.
Result<std::vector<Hit>> scan_library(const std::filesystem::path& directory, library::Database& db,
                                      const Documents& documents,
                                      const std::vector<std::string>& terms, std::size_t limit) {
  auto range = rowid_range(db);
  if (!range) return fail(range.error());
  const auto [first, last] = *range;
  if (last < first) return std::vector<Hit>{};
  const unsigned workers = worker_count(last - first + 1);
  const std::int64_t span = (last - first) / workers + 1;

  std::vector<Result<std::vector<Hit>>> found(workers, std::vector<Hit>{});
  std::vector<std::jthread> threads;
  auto slice = [&](unsigned i, library::Database& connection) {
    const std::int64_t from = first + span * i;
    const std::int64_t to = i + 1 == workers ? last : from + span - 1;
    found[i] = scan_slice(connection, documents, terms, limit, from, to);
  };
  std::vector<unsigned> on_caller{0};
  for (unsigned i = 1; i < workers; ++i) {
    try {
      threads.emplace_back([&, i] {
        auto own = library::open_library_database(directory);
        if (!own) {
          found[i] = fail(own.error());
          return;
        }
        slice(i, *own);
      });
    } catch (const std::system_error&) {
      on_caller.push_back(i);
    }
  }
  for (const unsigned i : on_caller) slice(i, db);
  threads.clear();  // joins

  std::vector<Hit> all;
  for (auto& hits : found) {
    if (!hits) return fail(hits.error());
    all.insert(all.end(), hits->begin(), hits->end());
  }
  return all;
}

}  // namespace

Result<std::vector<ScoredPassage>> scan_folded_passages(
    const std::filesystem::path& directory, library::Database& db,
    const std::optional<std::string>& document_id, const std::vector<std::string>& terms,
    std::size_t limit) {
  auto documents = load_documents(db);
  if (!documents) return fail(documents.error());

  Result<std::vector<Hit>> hits = std::vector<Hit>{};
  if (document_id) {
    auto rows = db.prepare(kDocumentFolds);
    if (!rows) return fail(rows.error());
    rows->bind(1, std::string_view(*document_id));
    hits = scan_rows(db, *rows, *documents, terms, limit);
  } else {
    hits = scan_library(directory, db, *documents, terms, limit);
  }
  if (!hits) return fail(hits.error());

  std::ranges::sort(*hits, beats);
  if (hits->size() > limit) hits->resize(limit);
  std::vector<ScoredPassage> best;
  best.reserve(hits->size());
  for (const Hit& hit : *hits) best.push_back({.chunk_rowid = hit.chunk_rowid, .score = hit.score});
  return best;
}

}  // namespace orvane::retrieval
