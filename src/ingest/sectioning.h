// Splitting a document's text into sections and passages before it is stored.
//
// Sections follow Markdown-style headings when the text has them (PDF pages
// and PPTX slides arrive as "# Page {n}" / "# Slide {n}" headings), otherwise
// the whole text is one section. Passages ("chunks") are at most 1600 bytes,
// built from whole paragraphs where possible and numbered across the whole
// document, so re-splitting the same text gives the same ids. Both functions
// are pure and thread-safe.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "library/records.h"

namespace orvane::ingest {

inline constexpr std::size_t kChunkLimit = 1600;

// Never empty. Ids are "section-{documentId}-{n}", n = position.
std::vector<library::LocalSection> split_into_sections(std::string_view document_id,
                                                       std::string_view title,
                                                       std::string_view text);

// Ids are "chunk-{documentId}-{n}", n = position across all sections.
std::vector<library::LocalChunk> chunk_sections(std::string_view document_id,
                                                const std::vector<library::LocalSection>& sections);

}  // namespace orvane::ingest
