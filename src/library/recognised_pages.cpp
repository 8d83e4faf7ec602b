/*
 * Stores and reads recognised page text for documents in local_recognised_pages, and turns the
 * stored word-box JSON into RecognisedWord values. store_recognised_page writes one page inside a
 * transaction, and only while the document still exists. load_recognised_pages reads every page's
 * text without word boxes, and load_recognised_page reads one page whole.
 * load_recognised_page_words combines that single-page read with parse_word_boxes.
 */
#include "library/recognised_pages.h"

#include <nlohmann/json.hpp>

#include "library/database.h"

namespace orvane::library {

// Expects a JSON array of [x0, y0, x1, y1, text] entries. Text that fails to parse, or is not an
// array, yields an empty list instead of throwing. A bad entry is dropped alone: wrong shape,
// non-integer coordinates, empty text, negative origin, or zero or negative width or height. For
// [[10,5,40,20,"word"],[3,3,3,9,"x"]], only the first is kept, since the second has x1 equal to
// x0.
std::vector<RecognisedWord> parse_word_boxes(std::string_view json_text) {
  const auto parsed = nlohmann::json::parse(json_text, nullptr, false);
  std::vector<RecognisedWord> words;
  if (!parsed.is_array()) return words;
  for (const auto& entry : parsed) {
    if (!entry.is_array() || entry.size() != 5 || !entry[4].is_string()) continue;
    bool numbers = true;
    for (std::size_t i = 0; i < 4; ++i) numbers = numbers && entry[i].is_number_integer();
    if (!numbers) continue;
    RecognisedWord word{entry[0].get<std::int64_t>(), entry[1].get<std::int64_t>(),
                        entry[2].get<std::int64_t>(), entry[3].get<std::int64_t>(),
                        entry[4].get<std::string>()};
    if (word.text.empty() || word.x0 < 0 || word.y0 < 0 || word.x1 <= word.x0 ||
        word.y1 <= word.y0) {
      continue;
    }
    words.push_back(std::move(word));
  }
  return words;
}

Result<bool> store_recognised_page(Database& db, std::string_view document_id, std::uint32_t page,
                                   const RecognisedPage& result, std::int64_t now_seconds) {
  // Stays false when the document is missing, which is not treated as an error.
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
    // Zero changes means the EXISTS filter found no document, so no row was written.
    stored = db.changes() > 0;
    return {};
  });
  // Only a failure of the statement or the transaction is an error; a missing document returns
  // false.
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
    // words_json is not selected, so every page gets "[]" here. Callers needing word boxes use
    // load_recognised_page.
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
  // A page never recognised gives an empty optional, not an error.
  if (!*row) return std::optional<RecognisedPage>{};
  return std::optional<RecognisedPage>{
      RecognisedPage{stmt->text(0), static_cast<int>(stmt->int64(1)),
                     static_cast<int>(stmt->int64(2)), stmt->text(3)}};
}

Result<RecognisedPageWords> load_recognised_page_words(Database& db, std::string_view document_id,
                                                       std::uint32_t page) {
  auto stored = load_recognised_page(db, document_id, page);
  if (!stored) return fail(stored.error());
  RecognisedPageWords out;
  out.page = page;
  // The page number is still set, with recognised false and the other fields left at their
  // defaults.
  if (!*stored) return out;
  out.recognised = true;
  out.dpi = (*stored)->dpi;
  out.confidence = (*stored)->confidence;
  // Malformed stored JSON gives no words rather than an error.
  out.words = parse_word_boxes((*stored)->words_json);
  return out;
}

}  // namespace orvane::library
