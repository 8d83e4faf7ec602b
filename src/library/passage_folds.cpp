#include "library/passage_folds.h"

#include "library/database.h"
#include "text/unicode.h"

namespace orvane::library {

Result<void> unfold_document_passages(Database& db, std::string_view document_id) {
  for (const std::string_view sql :
       {"DELETE FROM local_passage_folds WHERE chunk_rowid IN "
        "(SELECT rowid FROM local_chunks WHERE document_id = ?1)",
        "DELETE FROM local_passage_fold_documents WHERE document_id = ?1"}) {
    auto stmt = db.prepare(sql);
    if (!stmt) return fail(stmt.error());
    if (auto done = stmt->bind(1, document_id).run(); !done) return done;
  }
  return {};
}

Result<void> fold_document_passages(Database& db, std::string_view document_id) {
  auto now = now_seconds();
  if (!now) return fail(now.error());
  auto rows = db.prepare(
      "SELECT c.rowid, d.rowid, c.position, c.text FROM local_chunks c "
      "JOIN local_documents d ON d.id = c.document_id WHERE c.document_id = ?1");
  if (!rows) return fail(rows.error());
  auto insert = db.prepare(
      "INSERT OR REPLACE INTO local_passage_folds (chunk_rowid, document_rowid, position, text) "
      "VALUES (?1, ?2, ?3, ?4)");
  if (!insert) return fail(insert.error());
  rows->bind(1, document_id);
  text::LowerCaser lower;
  for (;;) {
    auto more = rows->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    insert->reset();
    auto done = insert->bind(1, rows->int64(0))
                    .bind(2, rows->int64(1))
                    .bind(3, rows->int64(2))
                    .bind(4, lower.lower(rows->text_view(3)))
                    .run();
    if (!done) return done;
  }
  auto list = db.prepare(
      "INSERT INTO local_passage_fold_documents (document_id, folded_at) "
      "SELECT id, ?2 FROM local_documents WHERE id = ?1 "
      "ON CONFLICT(document_id) DO UPDATE SET folded_at = excluded.folded_at");
  if (!list) return fail(list.error());
  return list->bind(1, document_id).bind(2, *now).run();
}

Result<bool> passage_folds_ready(Database& db, const std::optional<std::string>& document_id) {
  auto stmt = db.prepare(
      "SELECT EXISTS (SELECT 1 FROM local_documents d "
      "WHERE (?1 IS NULL OR d.id = ?1) "
      "AND NOT EXISTS (SELECT 1 FROM local_passage_fold_documents f WHERE f.document_id = d.id) "
      "AND EXISTS (SELECT 1 FROM local_chunks c WHERE c.document_id = d.id))");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->bind(1, document_id).step();
  if (!row) return fail(row.error());
  return *row && stmt->int64(0) == 0;
}

Result<std::vector<std::string>> documents_missing_folds(Database& db) {
  auto stmt = db.prepare(
      "SELECT d.id FROM local_documents d "
      "WHERE NOT EXISTS (SELECT 1 FROM local_passage_fold_documents f WHERE f.document_id = d.id) "
      "AND EXISTS (SELECT 1 FROM local_chunks c WHERE c.document_id = d.id) "
      "ORDER BY d.created_at ASC, d.id ASC");
  if (!stmt) return fail(stmt.error());
  return stmt->first_column_texts();
}

}  // namespace orvane::library
