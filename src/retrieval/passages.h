// Choosing passages from the library: ranked by a query, in reading order,
// or sampled evenly across a document. Each call opens its own connection
// (open_library_database), reads the candidate rows and works in memory; it
// changes nothing beyond what opening writes. Errors are the database's or
// the directory's text, unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"
#include "retrieval/records.h"

namespace orvane::retrieval {

inline constexpr std::uint64_t kDefaultSearchLimit = 8;
inline constexpr std::uint64_t kMaxSearchLimit = 20;
inline constexpr std::uint64_t kDefaultRepresentativeCount = 12;
inline constexpr std::uint64_t kMaxRepresentativeCount = 24;

// The longest query searched. A selection of a whole chapter is far below it;
// above it the query is refused rather than split into an unbounded number of
// terms.
inline constexpr std::size_t kMaxQueryBytes = std::size_t{1} << 20;
inline constexpr std::string_view kQueryTooLarge =
    "The text to search for is larger than 1 MiB; shorten the question or selection.";

// Passages of one document (or of the whole library when document_id is
// empty) that contain query terms, best first: score descending, then
// document title (bytes) ascending, then position ascending, then row order.
// At most `limit` (clamped to 1..20; 8 when absent). A query without terms
// gives an empty list; a query above kMaxQueryBytes fails with kQueryTooLarge
// before the library is opened.
Result<std::vector<ChunkCitation>> search_passages(const std::filesystem::path& directory,
                                                   const std::optional<std::string>& document_id,
                                                   std::string_view query,
                                                   std::optional<std::uint64_t> limit);

// Every passage by position, each with score 1. Without a document id the
// documents' passages come interleaved by position.
Result<std::vector<ChunkCitation>> document_passages(const std::filesystem::path& directory,
                                                     const std::optional<std::string>& document_id);

// About `count` (clamped to 1..24; 12 when absent) substantive passages
// sampled evenly across the document, in passage order, each scored by
// study_term_score.
Result<std::vector<ChunkCitation>> representative_passages(
    const std::filesystem::path& directory, const std::optional<std::string>& document_id,
    std::optional<std::uint64_t> count);

// The selection step of representative_passages over passages already read
// in reading order.
std::vector<ChunkCitation> pick_representative(std::vector<ChunkCitation> all,
                                               std::optional<std::uint64_t> count);

}  // namespace orvane::retrieval
