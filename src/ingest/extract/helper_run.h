// Starting the extraction helper, orvane-tutor-pdftext, on one document file.
//
// Every format but plain text is read in that helper so that a document
// which crashes a library, exhausts memory or hangs only ends the helper:
// its CPU time and address space are capped, it is killed at a wall-clock
// limit or as soon as it writes more than a document's text cap, and it
// ends with the program (PR_SET_PDEATHSIG) when the program dies first.
// Safe to call from any thread; each call starts one helper process.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "ingest/extract/extract.h"
#include "platform/child_process.h"
#include "result.h"

namespace orvane::ingest {

struct HelperOptions {
  std::filesystem::path program;
  // Wall-clock time for one run of the helper; then it is killed.
  std::chrono::milliseconds time_limit = std::chrono::minutes(10);
  // Address space of the helper, generous enough for real books.
  std::uint64_t memory_limit = std::uint64_t{4} << 30;
  // The most text the document may yield (tests lower it).
  std::uint64_t max_text_bytes = kMaxDocumentTextBytes;
};

// The helper next to the running executable, else the installed one in
// ORVANE_LIBEXEC_DIR; none when neither exists.
std::optional<std::filesystem::path> find_extraction_helper();

// The helper's limits in words, for the texts of a run that broke down
// ("4 GiB of memory and 10 minutes").
std::string helper_limits_text(const HelperOptions& options);

// Runs the helper in mode on path and returns what it wrote; fails only
// when it cannot be started (the text of the OS). Output beyond
// max_text_bytes (plus room for frame headers and warnings) kills it.
Result<platform::ChildRun> run_extraction_helper(const HelperOptions& options,
                                                 std::string_view mode,
                                                 const std::filesystem::path& path);

}  // namespace orvane::ingest
