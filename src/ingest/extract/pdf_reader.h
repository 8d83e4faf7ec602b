// PDF text in two stages, each run in the helper program orvane-tutor-pdftext
// so that a PDF that crashes, exhausts memory or hangs a PDF library cannot
// take the program with it.
//
// Stage 1 (MuPDF) reads page by page and marks every page with text with a
// "# Page {n}" heading. Only when it yields nothing, stage 2 (Poppler) reads
// the whole file, serialised across the process by one lock because Poppler
// reports its errors through a process-wide handler. A crash or a limit hit
// in stage 1 moves on to stage 2; in stage 2 it is reported as text that
// could not be read. Text past the document cap ends both stages with the
// cap's refusal.
#pragma once

#include <filesystem>
#include <string>

#include "ingest/extract/extract.h"
#include "ingest/extract/helper_run.h"
#include "result.h"

namespace orvane::ingest {

Result<std::string> read_pdf_text(const std::filesystem::path& path, const HelperOptions& options);

// The same text with the document's pages kept apart (ExtractedText::pages),
// for finding and filling in scanned pages. A document whose pages all look
// scanned is no failure: its text is empty (or holds the few characters the
// pages had) and its pages say which pages wait for recognition.
Result<ExtractedText> read_pdf_pages(const std::filesystem::path& path,
                                     const HelperOptions& options);

}  // namespace orvane::ingest
