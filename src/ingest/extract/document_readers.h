// The readers behind extract_document, one per archive or PDF format. Each
// takes the path of one file and returns its text (paragraphs separated by
// one empty line) or the learner-facing error text.
//
// The archive readers run in the extraction helper (and the fuzzers); the
// program reaches them through read_archive_text, which starts the helper.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "ingest/extract/extract.h"
#include "ingest/extract/helper_run.h"
#include "result.h"

namespace orvane::ingest {

// Each stops with document_text_too_large(max_text) once its text passes
// max_text bytes.
Result<ExtractedText> read_docx_text(const std::filesystem::path& path,
                                     std::uint64_t max_text = kMaxDocumentTextBytes);
Result<ExtractedText> read_pptx_text(const std::filesystem::path& path,
                                     std::uint64_t max_text = kMaxDocumentTextBytes);
Result<ExtractedText> read_epub_text(const std::filesystem::path& path,
                                     std::uint64_t max_text = kMaxDocumentTextBytes);

// One of the archive readers in the helper: mode is "docx", "pptx" or
// "epub", label the format as the learner reads it ("DOCX").
Result<ExtractedText> read_archive_text(const std::filesystem::path& path, std::string_view mode,
                                        std::string_view label, const HelperOptions& options);

// Declared in pdf_reader.h with the helper options; this form finds the
// helper program next to the running executable.
Result<std::string> read_pdf_text(const std::filesystem::path& path);
Result<ExtractedText> read_pdf_pages(const std::filesystem::path& path);

}  // namespace orvane::ingest
