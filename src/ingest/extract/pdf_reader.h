// PDF text in two stages, each run in the helper program orvane-tutor-pdftext
// so that a PDF that crashes, exhausts memory or hangs a PDF library cannot
// take the program with it.
//
// Stage 1 (MuPDF) reads page by page and marks every page with text with a
// "# Page {n}" heading. Only when it yields nothing, stage 2 (Poppler) reads
// the whole file, serialised across the process by one lock because Poppler
// reports its errors through a process-wide handler. A crash or a limit hit
// in stage 1 moves on to stage 2; in stage 2 it is reported as text that
// could not be read.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "result.h"

namespace orvane::ingest {

struct PdfHelperOptions {
  std::filesystem::path program;
  // Wall-clock time for one run of the helper; then it is killed.
  std::chrono::milliseconds time_limit = std::chrono::minutes(10);
  // Address space of the helper, generous enough for real books.
  std::uint64_t memory_limit = std::uint64_t{4} << 30;
};

// The helper next to the running executable, else the installed one in
// ORVANE_LIBEXEC_DIR; none when neither exists.
std::optional<std::filesystem::path> find_pdf_helper();

Result<std::string> read_pdf_text(const std::filesystem::path& path,
                                  const PdfHelperOptions& options);

}  // namespace orvane::ingest
