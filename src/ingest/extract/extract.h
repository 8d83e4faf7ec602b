// Document text extraction: one file in, one plain text out, in which
// sectioning can find structure (paragraphs separated by one empty line;
// pages and slides marked with "# Page {n}" / "# Slide {n}" headings).
//
// The format is chosen by the file extension alone. Extraction writes nothing
// and keeps no state between calls.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "result.h"

namespace orvane::ingest {

// The reader is chosen by the formats table (library/formats.h).
Result<std::string> extract_document_text(const std::filesystem::path& path);

}  // namespace orvane::ingest
