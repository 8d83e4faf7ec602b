// The keyword-count ranking's stored copy of the passages: each passage's
// text lower-cased once, when it is written, exactly as the ranking would
// lower-case it at every search (local_passage_folds). A search then scans
// compact rows and skips the per-query Unicode lower-casing that was most of
// its time. A document is listed in local_passage_fold_documents once its
// copies are written; a document not listed (one of a library made before
// the copies existed) is searched from local_chunks until the
// "passage_index" job has copied it.
//
// Like the relevance index, the copies must follow every change to a
// document's passages in the same transaction: unfold_document_passages
// before its passages are deleted or replaced, fold_document_passages after
// the new ones are written. Rows refer to passages and documents by rowid,
// which only VACUUM could renumber; the library is never vacuumed.
//
// Every function uses the caller's connection and opens no transaction of
// its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/sqlite.h"
#include "result.h"

namespace orvane::library {

// Removes the copies of the document's passages and unlists it. Call while
// its passages still exist.
Result<void> unfold_document_passages(Database& db, std::string_view document_id);

// Writes a lower-cased copy of each of the document's passages and lists it.
// Call after unfold_document_passages.
Result<void> fold_document_passages(Database& db, std::string_view document_id);

// Whether every document in scope (one document, or the whole library when
// document_id is empty) is listed; a document without passages counts as
// listed.
Result<bool> passage_folds_ready(Database& db, const std::optional<std::string>& document_id);

// Documents with passages that are not listed yet, oldest first.
Result<std::vector<std::string>> documents_missing_folds(Database& db);

}  // namespace orvane::library
