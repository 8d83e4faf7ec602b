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

// True when the path's extension, ASCII lower-cased, is one of txt, md,
// markdown, docx, epub, pptx, pdf.
bool is_supported_format(const std::filesystem::path& path);

// The extension in ASCII upper case ("PDF", "MARKDOWN"); "UNKNOWN" without an
// extension or when it is not valid UTF-8; "" for a name ending in a dot.
std::string format_label(const std::filesystem::path& path);

Result<std::string> extract_document_text(const std::filesystem::path& path);

}  // namespace orvane::ingest
