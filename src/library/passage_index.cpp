/*
 * Keeps the FTS5 passage index in step with the documents' passages and lists each indexed
 * document with its language. index_document_passages takes the language from metadata_language,
 * falling back to guessed_language over the opening passages, records the listing, then inserts
 * the document's rows from the source view; unindex_document_passages sends FTS5 'delete' commands
 * for the same rows before removing the listing. ensure_passage_index_source compares the stored
 * view text with this build's and, when they differ, empties the index and the listings before
 * creating the view. The rest query which documents are listed and pass FTS5's integrity-check and
 * rebuild commands.
 */
#include "library/passage_index.h"

#include <cctype>
#include <nlohmann/json.hpp>

#include "library/database.h"
#include "library/schema.h"
#include "text/unicode.h"
#include "text/word_tokens.h"

namespace orvane::library {
namespace {

// Enough of a document's opening passages to tell its language.
constexpr std::size_t kLanguageSampleBytes = 16 * 1024;

// Binds document_id to ?1 and runs a statement that returns no rows.
Result<void> run(Database& db, std::string_view sql, std::string_view document_id) {
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(stmt.error());
  return stmt->bind(1, document_id).run();
}

// The language the document's metadata names ("de", "de-AT", "German" is not
// read), lower-cased to its two-letter code; empty when absent.
Result<std::string> metadata_language(Database& db, std::string_view document_id) {
  auto stmt = db.prepare("SELECT metadata FROM local_documents WHERE id = ?1");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->bind(1, document_id).step();
  if (!row) return fail(row.error());
  if (!*row) return std::string();
  // Parsed without exceptions: malformed metadata gives a discarded value, which is_object
  // rejects, so it yields no language.
  const auto metadata = nlohmann::json::parse(stmt->text_view(0), nullptr, false);
  if (!metadata.is_object()) return std::string();
  const auto found = metadata.find("language");
  if (found == metadata.end() || !found->is_string()) return std::string();
  // Only the first two characters count: "DE-at" becomes "de"; a one-character value such as "d"
  // fails the size check.
  const std::string code = text::ascii_lower(found->get<std::string>().substr(0, 2));
  if (code.size() != 2 || !std::isalpha(static_cast<unsigned char>(code[0])) ||
      !std::isalpha(static_cast<unsigned char>(code[1]))) {
    return std::string();
  }
  return code;
}

Result<std::string> guessed_language(Database& db, std::string_view document_id) {
  auto stmt =
      db.prepare("SELECT text FROM local_chunks WHERE document_id = ?1 ORDER BY position ASC");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, document_id);
  std::string sample;
  // The loop stops after the passage that brings the sample to 16 KiB or more, so the sample can
  // exceed it by up to one passage plus its newline.
  while (sample.size() < kLanguageSampleBytes) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    sample += stmt->text_view(0);
    sample += '\n';
  }
  return text::guess_language(sample);
}

Result<std::string> stored_view_sql(Database& db) {
  auto stmt = db.prepare(
      "SELECT sql FROM sqlite_schema WHERE type = 'view' AND name = 'local_passage_index_source'");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  return *row ? stmt->text(0) : std::string();
}

}  // namespace

Result<void> ensure_passage_index_source(Database& db) {
  auto stored = stored_view_sql(db);
  if (!stored) return fail(stored.error());
  if (*stored == kPassageIndexSourceSql) return {};
  // Checked again under the write lock: another process may have made it
  // anew meanwhile, and the index it has built since must stay.
  return in_write_transaction(db, [&]() -> Result<void> {
    auto again = stored_view_sql(db);
    if (!again) return fail(again.error());
    if (*again == kPassageIndexSourceSql) return {};
    // An empty text means no view exists yet, so there are no old index rows to remove and only
    // the creation below runs.
    if (!again->empty()) {
      // The index was built from the old view's rows; FTS5 could not remove
      // them through the new one.
      if (auto dropped = db.exec("DROP VIEW local_passage_index_source"); !dropped) return dropped;
      if (auto emptied = db.exec("INSERT INTO local_passage_index (local_passage_index) "
                                 "VALUES ('delete-all')");
          !emptied) {
        return emptied;
      }
      if (auto cleared = db.exec("DELETE FROM local_passage_index_documents"); !cleared) {
        return cleared;
      }
    }
    return db.exec(std::string(kPassageIndexSourceSql));
  });
}

Result<void> unindex_document_passages(Database& db, std::string_view document_id) {
  // With external content, FTS5 removes a row only when given the text and title it was indexed
  // with, so this must run while the view still shows the old passages.
  if (auto done = run(db,
                      "INSERT INTO local_passage_index (local_passage_index, rowid, text, title) "
                      "SELECT 'delete', chunk_rowid, text, title FROM local_passage_index_source "
                      "WHERE document_id = ?1",
                      document_id);
      !done) {
    return done;
  }
  // The listing is removed second, because the view shows only listed documents' passages;
  // removing it first would leave the delete command with no rows.
  return run(db, "DELETE FROM local_passage_index_documents WHERE document_id = ?1", document_id);
}

Result<void> index_document_passages(Database& db, std::string_view document_id) {
  auto language = metadata_language(db, document_id);
  if (!language) return fail(language.error());
  if (language->empty()) {
    language = guessed_language(db, document_id);
    if (!language) return fail(language.error());
  }
  auto now = now_seconds();
  if (!now) return fail(now.error());
  // Selecting from local_documents inserts nothing for an id that is not a document; ON CONFLICT
  // refreshes the language and time of an already listed one.
  auto list = db.prepare(
      "INSERT INTO local_passage_index_documents (document_id, language, indexed_at) "
      "SELECT id, ?2, ?3 FROM local_documents WHERE id = ?1 "
      "ON CONFLICT(document_id) DO UPDATE SET language = excluded.language, "
      "indexed_at = excluded.indexed_at");
  if (!list) return fail(list.error());
  if (auto done =
          list->bind(1, document_id).bind(2, std::string_view(*language)).bind(3, *now).run();
      !done) {
    return done;
  }
  // Runs after the listing, so the view already shows this document's passages.
  return run(db,
             "INSERT INTO local_passage_index (rowid, text, title) "
             "SELECT chunk_rowid, text, title FROM local_passage_index_source "
             "WHERE document_id = ?1",
             document_id);
}

Result<bool> passage_index_ready(Database& db, const std::optional<std::string>& document_id) {
  auto stmt = db.prepare(
      "SELECT EXISTS (SELECT 1 FROM local_documents d "
      "WHERE (?1 IS NULL OR d.id = ?1) "
      "AND NOT EXISTS (SELECT 1 FROM local_passage_index_documents l WHERE l.document_id = d.id) "
      "AND EXISTS (SELECT 1 FROM local_chunks c WHERE c.document_id = d.id))");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->bind(1, document_id).step();
  if (!row) return fail(row.error());
  // EXISTS always returns one row; zero means no document in scope is unlisted while having
  // passages, so a missing document or an empty library counts as ready.
  return *row && stmt->int64(0) == 0;
}

Result<std::vector<std::string>> documents_missing_from_index(Database& db) {
  auto stmt = db.prepare(
      "SELECT d.id FROM local_documents d "
      "WHERE NOT EXISTS (SELECT 1 FROM local_passage_index_documents l WHERE l.document_id = d.id) "
      "AND EXISTS (SELECT 1 FROM local_chunks c WHERE c.document_id = d.id) "
      "ORDER BY d.created_at ASC, d.id ASC");
  if (!stmt) return fail(stmt.error());
  return stmt->first_column_texts();
}

Result<std::vector<std::string>> indexed_languages(Database& db,
                                                   const std::optional<std::string>& document_id) {
  // Each language appears once; the ordering counts listed documents with that language across the
  // whole library, not only the scoped one, with ties broken by name.
  auto stmt = db.prepare(
      "SELECT l.language FROM local_passage_index_documents l "
      "WHERE l.language <> '' AND (?1 IS NULL OR l.document_id = ?1) "
      "GROUP BY l.language "
      "ORDER BY (SELECT COUNT(*) FROM local_passage_index_documents m "
      "WHERE m.language = l.language) DESC, l.language ASC");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, document_id);
  return stmt->first_column_texts();
}

Result<void> check_passage_index(Database& db) {
  // The rank value 1 makes FTS5 also compare the index against the content view; a mismatch comes
  // back as exec's error.
  return db.exec(
      "INSERT INTO local_passage_index (local_passage_index, rank) VALUES ('integrity-check', 1)");
}

Result<void> rebuild_passage_index(Database& db) {
  // Rebuild reads every row the view shows, so only listed documents return to the index.
  return db.exec("INSERT INTO local_passage_index (local_passage_index) VALUES ('rebuild')");
}

}  // namespace orvane::library
