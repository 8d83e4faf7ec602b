// Library documents and the learner's marks on them (tags, favourite flag,
// last opening time).
//
// A document is a reference to one local file, keyed by its path text; the
// file itself is never copied or touched. Each operation that takes a library
// directory opens its own connection and drops it before returning; the ones
// that take a Database use the caller's. Nothing is kept between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "library/records.h"
#include "library/sqlite.h"
#include "result.h"

namespace orvane::library {

inline constexpr std::string_view kDocumentRemoved = "Document removed from the local library.";
inline constexpr std::string_view kDocumentNotFound = "Document not found in the local library.";

// Registers a file (status "imported"), or refreshes the title and
// updated_at of the document already stored for that path, and returns it.
Result<LocalDocument> register_document(const std::filesystem::path& directory,
                                        std::string_view title, std::string_view path,
                                        std::int64_t now_ms);

// A missing id fails with "Query returned no rows".
Result<LocalDocument> load_document(Database& db, std::string_view id);
Result<LocalDocument> load_document(const std::filesystem::path& directory, std::string_view id);

// Most recently opened first (a never-opened document counts with its
// updated_at); ties by newest creation.
Result<std::vector<LocalDocument>> list_documents(const std::filesystem::path& directory);

// Deletes the document with its passages, sections, notes, study artifacts
// and state in one transaction; the confirmation text, or kDocumentNotFound.
Result<std::string> delete_document(const std::filesystem::path& directory, std::string_view id);

// Stamps the opening time; tags and favourite flag stay.
Result<LocalDocument> mark_document_opened(const std::filesystem::path& directory,
                                           std::string_view id, std::int64_t now_ms);

// Replaces tags (normalised) and the favourite flag; the opening time stays.
Result<LocalDocument> update_document_state(const std::filesystem::path& directory,
                                            std::string_view id,
                                            const std::vector<std::string>& tags, bool favorite,
                                            std::int64_t now_ms);

// Splits at commas, trims, drops empty pieces, lower-cases, sorts by UTF-8
// bytes and removes duplicates.
std::vector<std::string> normalize_tags(const std::vector<std::string>& tags);

}  // namespace orvane::library
