/*
 * Reads and writes local_passage_vectors and ranks passages by similarity to a query vector. The
 * embedding job takes passages per document from passages_for_vectors, each flagged with whether
 * the model already has a vector, and finds unfinished documents with documents_missing_vectors.
 * It writes each vector as a raw float blob with store_passage_vector. nearest_passages streams
 * the blobs of one document or of the library, scores each by dot product, and keeps the best in a
 * bounded heap ordered by nearer. Each call prepares its own statement on the caller's connection.
 */
#include "library/passage_vectors.h"

#include <algorithm>
#include <cstring>
#include <queue>

namespace orvane::library {
namespace {

// Parameters: ?1 document, ?2 model, ?3 limit, ?4 offset. Ordering by position, then rowid, fixes
// the order, so successive offset pages neither overlap nor skip while the document's chunks stay
// unchanged. A chunk without a section gets an empty title.
constexpr std::string_view kPassagesForVectors =
    "SELECT c.id, c.rowid, COALESCE(s.title, ''), c.text,\n"
    "  EXISTS (SELECT 1 FROM local_passage_vectors v WHERE v.chunk_id = c.id AND v.model = ?2)\n"
    "FROM local_chunks c LEFT JOIN local_sections s ON s.id = c.section_id\n"
    "WHERE c.document_id = ?1 ORDER BY c.position, c.rowid LIMIT ?3 OFFSET ?4";

// A document is listed once however many of its passages lack a vector. The id breaks ties between
// documents created in the same second.
constexpr std::string_view kDocumentsMissingVectors =
    "SELECT d.id FROM local_documents d\n"
    "WHERE EXISTS (SELECT 1 FROM local_chunks c WHERE c.document_id = d.id AND NOT EXISTS\n"
    "  (SELECT 1 FROM local_passage_vectors v WHERE v.chunk_id = c.id AND v.model = ?1))\n"
    "ORDER BY d.created_at, d.id";

// The rowid is kept beside the id: the scan answers rowids (as the relevance
// index does) without a lookup in local_chunks per vector.
constexpr std::string_view kStoreVector =
    "INSERT OR REPLACE INTO local_passage_vectors\n"
    "  (chunk_id, chunk_rowid, model, dimensions, parts, vector, created_at)\n"
    "SELECT id, rowid, ?2, ?3, ?4, ?5, ?6 FROM local_chunks WHERE id = ?1";

// 1 << 30 bytes, that is 1 GiB of the database file that the scan may map.
constexpr std::int64_t kScanMapBytes = std::int64_t{1} << 30;

constexpr std::string_view kLibraryVectors =
    "SELECT chunk_rowid, vector FROM local_passage_vectors WHERE model = ?1";
// Document scope has to join through local_chunks to filter by document; library scope reads the
// vector table alone.
constexpr std::string_view kDocumentVectors =
    "SELECT v.chunk_rowid, v.vector FROM local_chunks c\n"
    "JOIN local_passage_vectors v ON v.chunk_id = c.id AND v.model = ?1\n"
    "WHERE c.document_id = ?2";

// The blob is the floats' bytes as laid out in memory, sizeof(float) bytes per component.
std::span<const std::byte> as_bytes(std::span<const float> vector) {
  return std::as_bytes(vector);
}

// Eight running sums instead of one: the compiler may then keep them in one
// vector register (it may not reorder a single float sum), which makes the
// scan several times faster.
float dot_product(std::span<const float> a, std::span<const float> b) {
  // Only a's length is read, so b must have at least as many components. With 20 components, whole
  // is 16: two rounds fill the 8 sums, and components 16 to 19 are added one by one. The summing
  // order differs from a plain loop, so the last bits of the result can differ from one.
  float sums[8] = {};
  const std::size_t whole = a.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    for (std::size_t j = 0; j < 8; ++j) sums[j] += a[i + j] * b[i + j];
  }
  float dot = 0;
  for (const float sum : sums) dot += sum;
  for (std::size_t i = whole; i < a.size(); ++i) dot += a[i] * b[i];
  return dot;
}

// Better first: higher similarity, then lower rowid.
bool nearer(const NearPassage& a, const NearPassage& b) {
  // Falling back to rowid makes the order total, so ties between equal similarities always resolve
  // the same way.
  if (a.similarity != b.similarity) return a.similarity > b.similarity;
  return a.rowid < b.rowid;
}

}  // namespace

Result<std::vector<PassageForVector>> passages_for_vectors(Database& db,
                                                           std::string_view document_id,
                                                           std::string_view model,
                                                           std::size_t offset,
                                                           std::optional<std::size_t> count) {
  auto stmt = db.prepare(kPassagesForVectors);
  if (!stmt) return fail(stmt.error());
  // LIMIT -1: no limit.
  stmt->bind(1, document_id)
      .bind(2, model)
      .bind(3, count ? static_cast<std::int64_t>(*count) : std::int64_t{-1})
      .bind(4, static_cast<std::int64_t>(offset));
  std::vector<PassageForVector> passages;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    // Fields follow the SELECT's column order; the EXISTS column becomes has_vector.
    passages.push_back({.chunk_id = stmt->text(0),
                        .rowid = stmt->int64(1),
                        .section_title = stmt->text(2),
                        .text = stmt->text(3),
                        .has_vector = stmt->int64(4) != 0});
  }
  return passages;
}

Result<std::vector<std::string>> documents_missing_vectors(Database& db, std::string_view model) {
  auto stmt = db.prepare(kDocumentsMissingVectors);
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, model);
  return stmt->first_column_texts();
}

Result<void> store_passage_vector(Database& db, const PassageForVector& passage,
                                  std::string_view model, std::uint32_t parts,
                                  std::span<const float> vector, std::int64_t now_seconds) {
  auto stmt = db.prepare(kStoreVector);
  if (!stmt) return fail(stmt.error());
  // The passage's rowid field is not bound. The SELECT takes id and rowid from local_chunks
  // itself, and dimensions is the vector's component count.
  stmt->bind(1, std::string_view(passage.chunk_id))
      .bind(2, model)
      .bind(3, static_cast<std::int64_t>(vector.size()))
      .bind(4, static_cast<std::int64_t>(parts))
      .bind_blob(5, as_bytes(vector))
      .bind(6, now_seconds);
  if (auto done = stmt->run(); !done) return done;
  // The INSERT ... SELECT inserts nothing when the chunk id is absent from local_chunks. Zero
  // changes therefore means the passage is gone, reported as kNoRows.
  if (db.changes() == 0) return fail(std::string(kNoRows));
  return {};
}

Result<std::optional<StoredVector>> read_passage_vector(Database& db, std::string_view chunk_id,
                                                        std::string_view model) {
  auto stmt = db.prepare(
      "SELECT parts, vector FROM local_passage_vectors WHERE chunk_id = ?1 AND model = ?2");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, chunk_id).bind(2, model);
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<StoredVector>{};
  // The blob's length decides the component count. Integer division drops trailing bytes that do
  // not fill a float, and memcpy copies out of a possibly unaligned blob.
  const auto bytes = stmt->blob_view(1);
  StoredVector stored{.parts = static_cast<std::uint32_t>(stmt->int64(0)),
                      .vector = std::vector<float>(bytes.size() / sizeof(float))};
  std::memcpy(stored.vector.data(), bytes.data(), stored.vector.size() * sizeof(float));
  return std::optional<StoredVector>(std::move(stored));
}

Result<std::int64_t> count_passage_vectors(Database& db,
                                           const std::optional<std::string>& document_id,
                                           std::string_view model) {
  auto stmt = db.prepare(
      "SELECT count(*) FROM local_passage_vectors v JOIN local_chunks c ON c.id = v.chunk_id\n"
      "WHERE v.model = ?1 AND (?2 IS NULL OR c.document_id = ?2)");
  if (!stmt) return fail(stmt.error());
  // When ?2 is NULL the document filter holds for every row, so the whole library is counted.
  stmt->bind(1, model).bind(2, document_id);
  if (auto row = stmt->step_row(); !row) return fail(row.error());
  return stmt->int64(0);
}

Result<std::vector<NearPassage>> nearest_passages(Database& db,
                                                  const std::optional<std::string>& document_id,
                                                  std::string_view model,
                                                  std::span<const float> query, std::size_t count) {
  std::vector<NearPassage> best;
  // Both cases return an empty result without touching the database.
  if (count == 0 || query.empty()) return best;
  // The scan reads every vector in scope (3 KB each, 300 MB for 100,000
  // passages): mapped, the pages are read in place instead of being copied
  // through SQLite's small page cache one system call at a time.
  if (auto mapped = db.exec("PRAGMA mmap_size = " + std::to_string(kScanMapBytes)); !mapped) {
    return fail(mapped.error());
  }
  auto stmt = db.prepare(document_id ? kDocumentVectors : kLibraryVectors);
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, model);
  if (document_id) stmt->bind(2, std::string_view(*document_id));
  // The worst of the best so far on top, so a nearer passage replaces it.
  std::priority_queue<NearPassage, std::vector<NearPassage>, decltype(&nearer)> kept(&nearer);
  // SQLite's BLOB need not be aligned for floats: each is copied out first.
  std::vector<float> vector(query.size());
  const std::size_t bytes_expected = query.size() * sizeof(float);
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    const auto bytes = stmt->blob_view(1);
    // A blob of another size, such as a different dimension count, is skipped without error.
    if (bytes.size() != bytes_expected) continue;
    std::memcpy(vector.data(), bytes.data(), bytes_expected);
    const NearPassage candidate{.rowid = stmt->int64(0), .similarity = dot_product(vector, query)};
    // The first count rows enter unconditionally; after that a candidate must beat the current
    // worst.
    if (kept.size() < count) {
      kept.push(candidate);
    } else if (nearer(candidate, kept.top())) {
      kept.pop();
      kept.push(candidate);
    }
  }
  best.reserve(kept.size());
  while (!kept.empty()) {
    best.push_back(kept.top());
    kept.pop();
  }
  // Popping yields the worst first, so the result is sorted back to best-first. It holds at most
  // count entries, fewer when fewer vectors match.
  std::ranges::sort(best, nearer);
  return best;
}

}  // namespace orvane::library
