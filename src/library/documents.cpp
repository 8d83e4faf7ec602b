/*
 * Stores and reads library documents in local_documents, joined with the learner's marks in
 * local_document_state. Every read uses one SELECT shape (kSelectDocument plus a WHERE or ORDER BY
 * clause) and one row reader, so the column order in both must stay in step. Writes are single
 * upserts, except deletion, which clears the passage index, the folds and every table for the
 * document in one transaction. A document without a state row reads as having no tags, not
 * favourite and never opened.
 */
#include "library/documents.h"

#include <algorithm>

#include "library/database.h"
#include "library/passage_folds.h"
#include "library/passage_index.h"
#include "library/string_list.h"
#include "text/unicode.h"

namespace orvane::library {
namespace {

// The LEFT JOIN keeps documents without a state row, and the COALESCEs give them '[]' and 0 while
// last_opened_at stays NULL. The trailing space lets callers append a clause directly.
constexpr std::string_view kSelectDocument =
    "SELECT d.id, d.title, d.path, d.status, d.created_at, COALESCE(st.tags_json, '[]'), "
    "COALESCE(st.favorite, 0), st.last_opened_at "
    "FROM local_documents d LEFT JOIN local_document_state st ON st.document_id = d.id ";

// The column indexes follow kSelectDocument. favorite is true only for a stored 1.
LocalDocument read_document_row(const Statement& row) {
  LocalDocument document;
  document.id = row.text(0);
  document.title = row.text(1);
  document.path = row.text(2);
  document.status = row.text(3);
  document.created_at = row.int64(4);
  document.tags = parse_string_list(row.text_view(5));
  document.favorite = row.int64(6) == 1;
  document.last_opened_at = row.optional_int64(7);
  return document;
}

// The where clause must use ?1 for its key. When no row matches, step_row's error is passed
// through unchanged.
Result<LocalDocument> load_document_where(Database& db, std::string_view where,
                                          std::string_view key) {
  auto stmt = db.prepare(std::string(kSelectDocument) + std::string(where));
  if (!stmt) return fail(stmt.error());
  if (auto row = stmt->bind(1, key).step_row(); !row) return fail(row.error());
  return read_document_row(*stmt);
}

}  // namespace

// On a path that is already stored, only the title and updated_at change, and the stored id,
// status and created_at are kept. That is why the result is read back by path rather than by the
// newly generated id.
Result<LocalDocument> register_document(const std::filesystem::path& directory,
                                        std::string_view title, std::string_view path,
                                        std::int64_t now_ms) {
  auto db = open_library_database(directory);
  if (!db) return fail(db.error());
  auto now = whole_seconds(now_ms);
  if (!now) return fail(now.error());
  const std::string id = new_record_id("local", now_ms);
  auto stmt = db->prepare(
      "INSERT INTO local_documents (id, title, path, status, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, 'imported', ?4, ?4) "
      "ON CONFLICT(path) DO UPDATE SET title = excluded.title, updated_at = excluded.updated_at");
  if (!stmt) return fail(stmt.error());
  if (auto done =
          stmt->bind(1, std::string_view(id)).bind(2, title).bind(3, path).bind(4, *now).run();
      !done) {
    return fail(done.error());
  }
  return load_document_where(*db, "WHERE d.path = ?1", path);
}

Result<LocalDocument> load_document(Database& db, std::string_view id) {
  return load_document_where(db, "WHERE d.id = ?1", id);
}

Result<LocalDocument> load_document(const std::filesystem::path& directory, std::string_view id) {
  auto db = open_library_database(directory);
  if (!db) return fail(db.error());
  return load_document(*db, id);
}

Result<std::vector<LocalDocument>> list_documents(const std::filesystem::path& directory) {
  auto db = open_library_database(directory);
  if (!db) return fail(db.error());
  auto stmt = db->prepare(std::string(kSelectDocument) +
                          "ORDER BY COALESCE(st.last_opened_at, d.updated_at) DESC, "
                          "d.created_at DESC");
  if (!stmt) return fail(stmt.error());
  std::vector<LocalDocument> documents;
  // Steps until no row is left. An error part-way through discards the rows already read.
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    documents.push_back(read_document_row(*stmt));
  }
  return documents;
}

Result<std::string> delete_document(const std::filesystem::path& directory, std::string_view id) {
  auto db = open_library_database(directory);
  if (!db) return fail(db.error());
  // The document row goes last, after every table that refers to it by document_id.
  static constexpr std::string_view kDeletes[] = {
      "DELETE FROM local_chunks WHERE document_id = ?1",
      "DELETE FROM local_sections WHERE document_id = ?1",
      "DELETE FROM local_notes WHERE document_id = ?1",
      "DELETE FROM local_study_artifacts WHERE document_id = ?1",
      "DELETE FROM local_document_state WHERE document_id = ?1",
      "DELETE FROM local_documents WHERE id = ?1",
  };
  // removed is overwritten by each statement, so after the loop it holds the count from the
  // local_documents delete. A value of 0 means no such id, even if other tables had rows to
  // remove.
  std::int64_t removed = 0;
  auto done = in_transaction(*db, [&]() -> Result<void> {
    // Index and fold entries are removed first, inside the same transaction, so a failure anywhere
    // leaves them and the rows all in place.
    if (auto unindexed = unindex_document_passages(*db, id); !unindexed) return unindexed;
    if (auto unfolded = unfold_document_passages(*db, id); !unfolded) return unfolded;
    for (const std::string_view sql : kDeletes) {
      auto stmt = db->prepare(sql);
      if (!stmt) return fail(stmt.error());
      if (auto ran = stmt->bind(1, id).run(); !ran) return ran;
      removed = db->changes();
    }
    return {};
  });
  if (!done) return fail(done.error());
  if (removed == 0) return fail(std::string(kDocumentNotFound));
  // The document's copies for the keyword search, now unlisted.
  remove_unlisted_fold_files(*db);
  return std::string(kDocumentRemoved);
}

Result<LocalDocument> mark_document_opened(const std::filesystem::path& directory,
                                           std::string_view id, std::int64_t now_ms) {
  auto db = open_library_database(directory);
  if (!db) return fail(db.error());
  auto now = whole_seconds(now_ms);
  if (!now) return fail(now.error());
  // Works for a document that has no state row yet. An unknown id fails on the foreign key before
  // anything is read back.
  auto stmt = db->prepare(
      "INSERT INTO local_document_state (document_id, tags_json, favorite, last_opened_at, "
      "updated_at) VALUES (?1, '[]', 0, ?2, ?2) ON CONFLICT(document_id) DO UPDATE SET "
      "last_opened_at = excluded.last_opened_at, updated_at = excluded.updated_at");
  if (!stmt) return fail(stmt.error());
  if (auto done = stmt->bind(1, id).bind(2, *now).run(); !done) return fail(done.error());
  return load_document(*db, id);
}

Result<LocalDocument> update_document_state(const std::filesystem::path& directory,
                                            std::string_view id,
                                            const std::vector<std::string>& tags, bool favorite,
                                            std::int64_t now_ms) {
  auto db = open_library_database(directory);
  if (!db) return fail(db.error());
  auto now = whole_seconds(now_ms);
  if (!now) return fail(now.error());
  const std::string tags_json = string_list_json(normalize_tags(tags));
  // The NULL opening time applies only when the row is new; the update branch leaves
  // last_opened_at as it was.
  auto stmt = db->prepare(
      "INSERT INTO local_document_state (document_id, tags_json, favorite, last_opened_at, "
      "updated_at) VALUES (?1, ?2, ?3, NULL, ?4) ON CONFLICT(document_id) DO UPDATE SET "
      "tags_json = excluded.tags_json, favorite = excluded.favorite, "
      "updated_at = excluded.updated_at");
  if (!stmt) return fail(stmt.error());
  auto done = stmt->bind(1, id)
                  .bind(2, std::string_view(tags_json))
                  .bind(3, std::int64_t{favorite ? 1 : 0})
                  .bind(4, *now)
                  .run();
  if (!done) return fail(done.error());
  return load_document(*db, id);
}

// For example, {" Math, ALGEBRA ", "math,,"} gives the pieces "math", "algebra" and "math", with
// the empty pieces dropped. Sorting and removing duplicates then leaves ["algebra", "math"].
std::vector<std::string> normalize_tags(const std::vector<std::string>& tags) {
  std::vector<std::string> pieces;
  for (const std::string& tag : tags) {
    std::string_view rest = tag;
    for (;;) {
      const auto comma = rest.find(',');
      const std::string_view piece = text::trim(rest.substr(0, comma));
      if (!piece.empty()) pieces.push_back(text::to_lower(piece));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  // std::string compares like memcmp, i.e. by unsigned UTF-8 bytes.
  std::sort(pieces.begin(), pieces.end());
  // std::unique removes only adjacent duplicates, so the sort must come first.
  pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
  return pieces;
}

}  // namespace orvane::library
