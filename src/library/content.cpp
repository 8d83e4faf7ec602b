/*
 * Writes and reads the parsed content of one library document: its sections and its passages
 * (chunks). Replacing the content runs in one transaction. It first removes the document's passage
 * index and folds, deletes the old chunks and then the sections, and inserts the new sections and
 * then the chunks. Last, it marks the document chunked and rebuilds the index and folds. Loading
 * rebuilds a ParsedDocument from the document row and both tables in position order, joins the
 * section texts into one text and attaches diagnostics.
 */
#include "library/content.h"

#include <filesystem>

#include "library/database.h"
#include "library/documents.h"
#include "library/formats.h"
#include "library/passage_folds.h"
#include "library/passage_index.h"
#include "text/unicode.h"

namespace orvane::library {

Result<void> replace_document_content(Database& db, std::string_view document_id,
                                      std::span<const LocalSection> sections,
                                      std::span<const LocalChunk> chunks) {
  // The time is taken once, before the transaction, so every inserted row and the document's
  // updated_at share one timestamp.
  auto now = now_seconds();
  if (!now) return fail(now.error());

  return in_transaction(db, [&]() -> Result<void> {
    // The index and folds are removed before the chunks they are built from are deleted. They are
    // rebuilt only once the new chunks exist.
    if (auto unindexed = unindex_document_passages(db, document_id); !unindexed) return unindexed;
    if (auto unfolded = unfold_document_passages(db, document_id); !unfolded) return unfolded;
    // Chunks are deleted before sections, the reverse of the insert order, since a chunk names its
    // section through section_id.
    for (const std::string_view sql : {"DELETE FROM local_chunks WHERE document_id = ?1",
                                       "DELETE FROM local_sections WHERE document_id = ?1"}) {
      auto stmt = db.prepare(sql);
      if (!stmt) return fail(stmt.error());
      if (auto done = stmt->bind(1, document_id).run(); !done) return done;
    }

    auto insert_section = db.prepare(
        "INSERT INTO local_sections (id, document_id, title, kind, position, text, metadata, "
        "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?8, ?7, ?7)");
    if (!insert_section) return fail(insert_section.error());
    for (const auto& section : sections) {
      // One prepared statement serves every row; reset readies it for another run before the new
      // values are bound.
      insert_section->reset();
      auto done = insert_section->bind(1, std::string_view(section.id))
                      .bind(2, document_id)
                      .bind(3, std::string_view(section.title))
                      .bind(4, std::string_view(section.kind))
                      .bind(5, section.position)
                      .bind(6, std::string_view(section.text))
                      .bind(7, *now)
                      .bind(8, std::string_view(section.metadata))
                      .run();
      if (!done) return done;
    }

    auto insert_chunk = db.prepare(
        "INSERT INTO local_chunks (id, document_id, section_id, position, text, token_count, "
        "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)");
    if (!insert_chunk) return fail(insert_chunk.error());
    for (const auto& chunk : chunks) {
      insert_chunk->reset();
      // section_id may be absent. It is then stored as NULL, which load_parsed_document reads back
      // with optional_text.
      auto done = insert_chunk->bind(1, std::string_view(chunk.id))
                      .bind(2, document_id)
                      .bind(3, chunk.section_id)
                      .bind(4, chunk.position)
                      .bind(5, std::string_view(chunk.text))
                      .bind(6, chunk.token_count)
                      .bind(7, *now)
                      .run();
      if (!done) return done;
    }

    auto mark =
        db.prepare("UPDATE local_documents SET status = 'chunked', updated_at = ?1 WHERE id = ?2");
    if (!mark) return fail(mark.error());
    if (auto marked = mark->bind(1, *now).bind(2, document_id).run(); !marked) return marked;
    // Indexing and folding run last, so they see the new chunks and the document already marked
    // chunked.
    if (auto indexed = index_document_passages(db, document_id); !indexed) return indexed;
    return fold_document_passages(db, document_id);
  });
}

Result<ParsedDocument> load_parsed_document(Database& db, std::string_view document_id) {
  ParsedDocument parsed;
  auto document = load_document(db, document_id);
  if (!document) return fail(document.error());
  parsed.document = std::move(*document);

  auto sections = db.prepare(
      "SELECT id, document_id, title, kind, position, text, metadata FROM local_sections "
      "WHERE document_id = ?1 ORDER BY position ASC");
  if (!sections) return fail(sections.error());
  sections->bind(1, document_id);
  for (;;) {
    auto row = sections->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    parsed.sections.push_back({sections->text(0), sections->text(1), sections->text(2),
                               sections->text(3), sections->int64(4), sections->text(5),
                               sections->text(6)});
  }

  auto chunks = db.prepare(
      "SELECT id, document_id, section_id, position, text, token_count FROM local_chunks "
      "WHERE document_id = ?1 ORDER BY position ASC");
  if (!chunks) return fail(chunks.error());
  chunks->bind(1, document_id);
  for (;;) {
    auto row = chunks->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    parsed.chunks.push_back({chunks->text(0), chunks->text(1), chunks->optional_text(2),
                             chunks->int64(3), chunks->text(4), chunks->int64(5)});
  }

  std::size_t size = 0;
  // Each section counts its text plus the two bytes of "\n\n", one separator more than the join
  // needs. For example, three 10-byte sections reserve 36 bytes and use 34.
  for (const auto& section : parsed.sections) size += section.text.size() + 2;
  parsed.extracted_text.reserve(size);
  for (std::size_t i = 0; i < parsed.sections.size(); ++i) {
    // The separator goes only between sections, never before the first or after the last.
    if (i > 0) parsed.extracted_text += "\n\n";
    parsed.extracted_text += parsed.sections[i].text;
  }

  // The format label comes from the document's stored path, not from its content.
  const std::string format = format_label(std::filesystem::path(parsed.document.path));
  parsed.diagnostics.push_back(
      {"info", "parse_complete",
       format + " document prepared with " + std::to_string(parsed.sections.size()) +
           " sections, " + std::to_string(parsed.chunks.size()) + " indexed passages and " +
           std::to_string(text::count_chars(parsed.extracted_text)) + " readable characters."});
  // The warnings are added after the info line and never replace it, so an empty document still
  // reports zero sections and zero passages.
  if (parsed.sections.empty()) {
    parsed.diagnostics.push_back(
        {"warning", "no_sections", "No sections are available for this document."});
  }
  if (parsed.chunks.empty()) {
    parsed.diagnostics.push_back(
        {"warning", "no_chunks", "No indexed passages are available for AI assistance yet."});
  }
  return parsed;
}

}  // namespace orvane::library
