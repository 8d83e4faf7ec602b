#include "library/recognised_pages.h"

#include "library/database.h"

namespace orvane::library {

Result<bool> store_recognised_page(Database& db, std::string_view document_id, std::uint32_t page,
                                   const RecognisedPage& result, std::int64_t now_seconds) {
  bool stored = false;
  auto written = in_transaction(db, [&]() -> Result<void> {
    // Written only while the document exists: a document deleted while its
    // page was being recognised gets nothing.
    auto insert = db.prepare(
        "INSERT OR REPLACE INTO local_recognised_pages "
        "(document_id, page, text, confidence, dpi, words_json, created_at) "
        "SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7 WHERE EXISTS "
        "(SELECT 1 FROM local_documents WHERE id = ?1)");
    if (!insert) return fail(insert.error());
    auto done = insert->bind(1, document_id)
                    .bind(2, static_cast<std::int64_t>(page))
                    .bind(3, std::string_view(result.text))
                    .bind(4, static_cast<std::int64_t>(result.confidence))
                    .bind(5, static_cast<std::int64_t>(result.dpi))
                    .bind(6, std::string_view(result.words_json))
                    .bind(7, now_seconds)
                    .run();
    if (!done) return done;
    stored = db.changes() > 0;
    return {};
  });
  if (!written) return fail(written.error());
  return stored;
}

Result<std::map<std::uint32_t, RecognisedPage>> load_recognised_pages(
    Database& db, std::string_view document_id) {
  auto stmt = db.prepare(
      "SELECT page, text, confidence, dpi FROM local_recognised_pages WHERE document_id = ?1 "
      "ORDER BY page");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, document_id);
  std::map<std::uint32_t, RecognisedPage> pages;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    pages[static_cast<std::uint32_t>(stmt->int64(0))] = RecognisedPage{
        stmt->text(1), static_cast<int>(stmt->int64(2)), static_cast<int>(stmt->int64(3)), "[]"};
  }
  return pages;
}

Result<std::optional<RecognisedPage>> load_recognised_page(Database& db,
                                                           std::string_view document_id,
                                                           std::uint32_t page) {
  auto stmt = db.prepare(
      "SELECT text, confidence, dpi, words_json FROM local_recognised_pages "
      "WHERE document_id = ?1 AND page = ?2");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->bind(1, document_id).bind(2, static_cast<std::int64_t>(page)).step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<RecognisedPage>{};
  return std::optional<RecognisedPage>{
      RecognisedPage{stmt->text(0), static_cast<int>(stmt->int64(1)),
                     static_cast<int>(stmt->int64(2)), stmt->text(3)}};
}

}  // namespace orvane::library
