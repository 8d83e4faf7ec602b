// The readers behind extract_document_text, one per archive or PDF format.
// Each takes the path of one file and returns its text (paragraphs separated
// by one empty line) or the learner-facing error text.
#pragma once

#include <filesystem>
#include <string>

#include "result.h"

namespace orvane::ingest {

Result<std::string> read_docx_text(const std::filesystem::path& path);
Result<std::string> read_pptx_text(const std::filesystem::path& path);
Result<std::string> read_epub_text(const std::filesystem::path& path);
// Declared in pdf_reader.h with the helper options; this form finds the
// helper program next to the running executable.
Result<std::string> read_pdf_text(const std::filesystem::path& path);

}  // namespace orvane::ingest
