/*
 * Reads passages from the library database for three uses: keyword search, whole-document reading,
 * and even sampling of substantive passages. Search first tries the stored lower-cased fold files
 * through scan_folded_passages and then reads back only the winning rows by rowid. Otherwise it
 * streams every row in scope through PassageScorer, and BestRows keeps the best without storing
 * the rest. Every row read shares one SELECT, whose column order the Column enum must match.
 * representative_passages reads a document in position order and hands the rows to
 * pick_representative.
 */
#include "retrieval/passages.h"

#include <algorithm>

#include "library/database.h"
#include "library/passage_folds.h"
#include "retrieval/keyword_scan.h"
#include "retrieval/ranking.h"
#include "text/unicode.h"

namespace orvane::retrieval {
namespace {

// The column list must stay in Column's order. The LEFT JOIN with COALESCE gives a passage without
// a section a null section id and an empty title, while the inner JOIN drops chunks that have no
// document row.
#define ORVANE_PASSAGE_ROWS                                                                \
  "SELECT c.id, c.document_id, d.title, c.section_id, COALESCE(s.title, ''), c.position, " \
  "c.text\n"                                                                               \
  "FROM local_chunks c\n"                                                                  \
  "JOIN local_documents d ON d.id = c.document_id\n"                                       \
  "LEFT JOIN local_sections s ON s.id = c.section_id\n"

// Each query comes in two forms that return the same rows in the same order.
// "?1 IS NULL OR ..." keeps SQLite from using the document index, so a search
// in one document would scan and sort every passage of the library; the
// one-document form lets it look the passages up by document.
struct RowsQuery {
  // Binds ?1 to NULL so every passage in the library matches.
  std::string_view any_document;
  // Used whenever a document id is given, so SQLite can find the passages through the document
  // index.
  std::string_view one_document;
};

// Ordering by document id and then position gives the "row order" that BestRows keeps for full
// ties.
constexpr RowsQuery kSearchRows{ORVANE_PASSAGE_ROWS
                                "WHERE (?1 IS NULL OR c.document_id = ?1)\n"
                                "ORDER BY c.document_id ASC, c.position ASC",
                                ORVANE_PASSAGE_ROWS
                                "WHERE c.document_id = ?1\n"
                                "ORDER BY c.document_id ASC, c.position ASC"};

// Ordered by position only. Across documents, passages interleave by position, and equal positions
// come in whatever order SQLite returns.
constexpr RowsQuery kDocumentRows{ORVANE_PASSAGE_ROWS
                                  "WHERE (?1 IS NULL OR c.document_id = ?1)\n"
                                  "ORDER BY c.position ASC",
                                  ORVANE_PASSAGE_ROWS
                                  "WHERE c.document_id = ?1\n"
                                  "ORDER BY c.position ASC"};

// Reads back one passage named by a keyword scan's rowid.
constexpr std::string_view kRowByRowid = ORVANE_PASSAGE_ROWS "WHERE c.rowid = ?1";

#undef ORVANE_PASSAGE_ROWS

// A passage counts as substantive when its trimmed text has at least 260 characters. kMinPool caps
// how many substantive passages are needed before the fallback pool is used.
constexpr std::size_t kMinSubstantiveChars = 260;
constexpr std::size_t kMinPool = 4;

// Indexes into the ORVANE_PASSAGE_ROWS columns; reordering either one breaks every read_row.
enum Column { kId, kDocumentId, kDocumentTitle, kSectionId, kSectionTitle, kPosition, kText };

// The score comes from the caller, since the SELECT carries none. An absent section id stays an
// empty optional.
ChunkCitation read_row(const library::Statement& row, std::int64_t score) {
  return ChunkCitation{
      .chunk_id = row.text(kId),
      .document_id = row.text(kDocumentId),
      .document_title = row.text(kDocumentTitle),
      .section_id = row.optional_text(kSectionId),
      .section_title = row.text(kSectionTitle),
      .chunk_position = row.int64(kPosition),
      .score = score,
      .text = row.text(kText),
  };
}

// Picks the query form by whether an id is present. In the any-document form, the absent id must
// bind as NULL so that "?1 IS NULL" matches every row.
Result<library::Statement> query_rows(library::Database& db, const RowsQuery& query,
                                      const std::optional<std::string>& document_id) {
  auto statement = db.prepare(document_id ? query.one_document : query.any_document);
  if (!statement) return fail(statement.error());
  statement->bind(1, document_id);
  return std::move(*statement);
}

// The best `limit` rows seen so far, in final order. Rows arrive in query
// order, and a row only goes before rows it strictly beats, so the result
// equals a stable sort of every row followed by taking the first `limit`.
class BestRows {
 public:
  // Reserves one slot beyond the limit, because add inserts before it pops the worst row.
  explicit BestRows(std::size_t limit) : limit_(limit) { rows_.reserve(limit + 1); }

  // A cheap check made before read_row copies a row's text. Once the list is full, a row must
  // strictly beat the last kept row, so a tie with it is refused and the earlier row keeps its
  // place.
  bool admits(std::int64_t score, std::string_view title, std::int64_t position) const {
    return rows_.size() < limit_ || beats(score, title, position, rows_.back());
  }

  void add(ChunkCitation row) {
    // Finds the first kept row the new row strictly beats. Inserting there places it after every
    // row it ties with, which keeps the ranking stable.
    auto at = std::find_if(rows_.begin(), rows_.end(), [&](const ChunkCitation& kept) {
      return beats(row.score, row.document_title, row.chunk_position, kept);
    });
    rows_.insert(at, std::move(row));
    // Only one row can be over the limit at this point, and it is the worst, at the back.
    if (rows_.size() > limit_) rows_.pop_back();
  }

  // Moves the rows out; the object holds nothing useful afterwards.
  std::vector<ChunkCitation> take() { return std::move(rows_); }

 private:
  // Higher score wins; then the document title wins by byte order ascending; then the lower
  // position. For example, two score-16 rows titled "A book" and "B book" rank "A book" first.
  static bool beats(std::int64_t score, std::string_view title, std::int64_t position,
                    const ChunkCitation& kept) {
    if (score != kept.score) return score > kept.score;
    if (const int order = title.compare(kept.document_title); order != 0) return order < 0;
    return position < kept.chunk_position;
  }

  std::size_t limit_;
  std::vector<ChunkCitation> rows_;
};

// The passages of a keyword scan's result, in its order. A passage deleted
// since the scan read it is left out.
Result<std::vector<ChunkCitation>> read_scored_rows(library::Database& db,
                                                    const std::vector<ScoredPassage>& scored) {
  // One prepared statement serves every rowid. It is reset before each bind, and a step that finds
  // no row skips that passage instead of failing.
  auto row = db.prepare(kRowByRowid);
  if (!row) return fail(row.error());
  std::vector<ChunkCitation> passages;
  for (const auto& passage : scored) {
    row->reset();
    auto found = row->bind(1, passage.chunk_rowid).step();
    if (!found) return fail(found.error());
    if (*found) passages.push_back(read_row(*row, passage.score));
  }
  return passages;
}

// Clamps while still in uint64, so the cast to size_t always fits. For example, 0 becomes 1, 50
// becomes `most`, and an absent value becomes `fallback`.
std::size_t clamp_count(std::optional<std::uint64_t> value, std::uint64_t fallback,
                        std::uint64_t most) {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(value.value_or(fallback), 1, most));
}

}  // namespace

Result<std::vector<ChunkCitation>> search_passages(const std::filesystem::path& directory,
                                                   const std::optional<std::string>& document_id,
                                                   std::string_view query,
                                                   std::optional<std::uint64_t> limit) {
  // Checked before the library is opened, so an oversize query fails without touching the
  // database.
  if (query.size() > kMaxQueryBytes) return fail(std::string(kQueryTooLarge));
  auto db = library::open_library_database(directory);
  if (!db) return fail(db.error());
  const auto terms = query_terms(query);
  // The library is opened before this check, so a bad directory fails even for a query without
  // terms.
  if (terms.empty()) return std::vector<ChunkCitation>{};
  const std::size_t most = clamp_count(limit, kDefaultSearchLimit, kMaxSearchLimit);

  // The stored lower-cased copies when every document in scope has them;
  // otherwise each passage is lower-cased here, as it always was.
  auto files = library::listed_fold_files(*db, document_id);
  if (!files) return fail(files.error());
  if (*files) {
    // When the fold scan yields no result, control falls through to the row-by-row scan below.
    if (auto best = scan_folded_passages(**files, terms, most)) return read_scored_rows(*db, *best);
  }

  // Holds at most `most` rows however many passages are scanned.
  BestRows best(most);

  auto rows = query_rows(*db, kSearchRows, document_id);
  if (!rows) return fail(rows.error());
  PassageScorer scorer(terms);
  for (;;) {
    auto more = rows->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    const std::int64_t score = scorer.score(rows->text_view(kText));
    // Passages with no match are never kept, even when fewer than `limit` rows match.
    if (score == 0) continue;
    // Uses text_view to read the title without a copy, and copies the full row only when it can
    // place.
    if (!best.admits(score, rows->text_view(kDocumentTitle), rows->int64(kPosition))) continue;
    best.add(read_row(*rows, score));
  }
  return best.take();
}

// Every passage gets a score of 1. A document id that matches nothing gives an empty list, not an
// error.
Result<std::vector<ChunkCitation>> document_passages(
    const std::filesystem::path& directory, const std::optional<std::string>& document_id) {
  auto db = library::open_library_database(directory);
  if (!db) return fail(db.error());
  auto rows = query_rows(*db, kDocumentRows, document_id);
  if (!rows) return fail(rows.error());
  std::vector<ChunkCitation> passages;
  for (;;) {
    auto more = rows->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    passages.push_back(read_row(*rows, 1));
  }
  return passages;
}

std::vector<ChunkCitation> pick_representative(std::vector<ChunkCitation> all,
                                               std::optional<std::uint64_t> count) {
  // Empty input returns at once, before clamping.
  if (all.empty()) return all;
  const std::size_t n = clamp_count(count, kDefaultRepresentativeCount, kMaxRepresentativeCount);

  // Points into `all`, which stays alive until the chosen passages are copied out.
  std::vector<const ChunkCitation*> pool;
  for (const auto& passage : all) {
    const std::string_view trimmed = text::trim(passage.text);
    if (text::count_chars(trimmed) >= kMinSubstantiveChars && !is_front_matter(trimmed)) {
      pool.push_back(&passage);
    }
  }
  // The fallback runs when there are fewer substantive passages than min(n, 4). For example, n = 1
  // needs only one, while the default of 12 needs four.
  if (pool.size() < std::min(n, kMinPool)) {
    pool.clear();
    for (const auto& passage : all) {
      // This fallback pool ignores length but still leaves out front matter, checked on the
      // untrimmed text.
      if (!is_front_matter(passage.text)) pool.push_back(&passage);
    }
    // When every passage is front matter, all of them form the pool rather than returning nothing.
    if (pool.empty()) {
      for (const auto& passage : all) pool.push_back(&passage);
    }
  }

  std::vector<ChunkCitation> chosen;
  // Samples only when the pool is larger than n; the test expects 4 from 21 to give pool indexes
  // 4, 8, 12 and 16. Sorting by position returns the picks in reading order.
  if (n < pool.size()) {
    for (const std::size_t index : even_sample(n, pool.size())) chosen.push_back(*pool[index]);
    std::stable_sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) {
      return a.chunk_position < b.chunk_position;
    });
  } else {
    // A pool no larger than n is taken whole, already in reading order.
    for (const auto* passage : pool) chosen.push_back(*passage);
  }
  // Replaces the scores of 1 set by document_passages with each passage's study_term_score.
  for (auto& passage : chosen) passage.score = study_term_score(passage.text);
  return chosen;
}

Result<std::vector<ChunkCitation>> representative_passages(
    const std::filesystem::path& directory, const std::optional<std::string>& document_id,
    std::optional<std::uint64_t> count) {
  auto all = document_passages(directory, document_id);
  if (!all) return fail(all.error());
  return pick_representative(std::move(*all), count);
}

}  // namespace orvane::retrieval
