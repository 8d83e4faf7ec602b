// The relevance index over passages: an FTS5 table (local_passage_index)
// whose content is the view local_passage_index_source, the passages of the
// documents listed in local_passage_index_documents with their section
// titles. A document is listed, with the language its words were stemmed in,
// once its passages are in the index; a document not listed (one of a
// library made before the index existed) is searched by the classic ranking
// until the "passage_index" job has indexed it.
//
// The index holds no copy of the text, so it must be told of every change
// to what the view shows, in the same transaction as the change:
// unindex_document_passages before a document's passages or sections are
// deleted or replaced, index_document_passages after the new ones are
// written. The index refers to passages by their rowid, which only VACUUM
// could renumber; the library is never vacuumed.
//
// Every function uses the caller's connection (opened by
// open_library_database, which registers the tokenizer) and opens no
// transaction of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/sqlite.h"
#include "result.h"

namespace orvane::library {

// Creates the index's content view, or makes it anew when the library's
// differs from this build's (a library of an older build); in that case the
// index is emptied and no document is listed, so the "passage_index" job
// indexes them again. Reads only, when the view is as it should be. Opens
// its own write transaction when it changes anything.
Result<void> ensure_passage_index_source(Database& db);

// Removes the document's passages from the index and forgets its language.
// Nothing to do for a document that is not listed.
Result<void> unindex_document_passages(Database& db, std::string_view document_id);

// Lists the document with its language (from its metadata's "language" when
// it gives one, else guessed from its passages; empty when unknown) and adds
// its passages to the index. Call after unindex_document_passages.
Result<void> index_document_passages(Database& db, std::string_view document_id);

// Whether every document in scope (one document, or the whole library when
// document_id is empty) is listed; a document without passages counts as
// listed.
Result<bool> passage_index_ready(Database& db, const std::optional<std::string>& document_id);

// Documents with passages that are not listed yet, oldest first.
Result<std::vector<std::string>> documents_missing_from_index(Database& db);

// The languages the documents in scope were indexed in, most passages
// first, unknown ("") left out.
Result<std::vector<std::string>> indexed_languages(Database& db,
                                                   const std::optional<std::string>& document_id);

// FTS5's own check of the index against the passages ("integrity-check"
// with content comparison); its error text when they differ.
Result<void> check_passage_index(Database& db);

// Empties the index and indexes every listed document again from the view.
Result<void> rebuild_passage_index(Database& db);

}  // namespace orvane::library
