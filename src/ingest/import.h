// Bringing files into the library and running the import pipeline on them:
// register a chosen file, read a document's bytes for the reader, and
// extract → section → chunk → store → reload.
//
// Each operation opens its own database connection and drops it before
// returning; nothing is kept between calls. Files are never copied: a
// document is a reference to the learner's file, read from its stored path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ingest/import_records.h"
#include "library/records.h"
#include "result.h"

namespace orvane::ingest {

inline constexpr std::string_view kAnalysisFailed =
    "Document analysis could not be completed for this file. The reader can still open it.";
inline constexpr std::string_view kNoIngestedText = "No readable text was found in this PDF.";

// The name and path text a chosen file is shown and stored with.
PickedFile describe_picked_file(const std::filesystem::path& path);

// Whether a chosen path may become a library document: a regular file
// (after symbolic links) whose path is valid UTF-8. Folders, FIFOs, devices
// and missing paths would only fail, or hang, when read.
Result<void> check_picked_file(const std::filesystem::path& path);

// Registers a chosen file in the library in directory, stamped with now_ms.
Result<OpenedDocument> register_picked_file(const std::filesystem::path& directory,
                                            const std::filesystem::path& path, std::int64_t now_ms);

// The whole file of a library document, by its stored path.
Result<std::vector<std::uint8_t>> read_document_bytes(const std::filesystem::path& directory,
                                                      std::string_view document_id);

// A parse and the scanned pages it found without recognised text (the
// pages a recognition job is to read), ascending.
struct ParseOutcome {
  library::ParsedDocument parsed;
  std::vector<std::uint32_t> unrecognised_pages;
};

// Extracts the document's file, merges in the text recognised on its
// scanned pages, replaces its sections and passages, and returns the
// document read back, with a "part_skipped" warning for every part of the
// file the reader had to leave out and, for a PDF with scanned pages, how
// many are recognised, uncertain (low confidence) and still waiting. A PDF
// whose pages are all scanned parses with whatever is recognised so far.
Result<ParseOutcome> parse_document(const std::filesystem::path& directory,
                                    std::string_view document_id);

// parse_document without the pages.
Result<library::ParsedDocument> run_parse_pipeline(const std::filesystem::path& directory,
                                                   std::string_view document_id);

// Runs a parse; anything it throws instead of returning an error becomes
// kAnalysisFailed (a transaction it interrupted has already rolled back).
Result<library::ParsedDocument> guard_parse(
    const std::function<Result<library::ParsedDocument>()>& parse);

// Stores text the page extracted itself (exactly as received) as the
// document's content. Text in "# Page {n}" blocks gets the recognised text
// of the scanned pages it lacks, as a parse would.
Result<library::ParsedDocument> ingest_document_text(const std::filesystem::path& directory,
                                                     std::string_view document_id,
                                                     std::string_view text);

}  // namespace orvane::ingest
