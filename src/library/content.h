// The two stored text layers of a document (sections and passages), replaced
// as a whole, and the ParsedDocument read back from them.
//
// Both operations use the caller's connection. A replacement is one
// transaction: readers, including other processes, see either the old layers
// or the new ones, and a failed replacement leaves the old ones and the
// document's status as they were.
#pragma once

#include <span>
#include <string_view>

#include "library/records.h"
#include "library/sqlite.h"
#include "result.h"

namespace orvane::library {

// Stores sections and passages, already split, in place of the document's
// current ones; marks the document "chunked".
Result<void> replace_document_content(Database& db, std::string_view document_id,
                                      std::span<const LocalSection> sections,
                                      std::span<const LocalChunk> chunks);

// The document with its sections and passages by position, their text and
// the "parse_complete" / "no_sections" / "no_chunks" diagnostics.
Result<ParsedDocument> load_parsed_document(Database& db, std::string_view document_id);

}  // namespace orvane::library
