#include "ingest/import.h"

#include <sys/stat.h>

#include <cerrno>

#include "ingest/extract/extract.h"
#include "ingest/file_import.h"
#include "ingest/scanned_pages.h"
#include "ingest/sectioning.h"
#include "library/content.h"
#include "library/database.h"
#include "library/documents.h"
#include "library/formats.h"
#include "library/recognised_pages.h"
#include "platform/os_error.h"
#include "platform/read_file.h"
#include "text/unicode.h"

namespace orvane::ingest {
namespace {

using Recognised = std::map<std::uint32_t, library::RecognisedPage>;

// Splits text into sections and passages, then stores them in place of the
// document's current ones. Splitting is pure, so it is all done before the
// store takes its write lock. Text that is empty (a scan with nothing
// recognised yet) leaves the document without sections.
Result<void> store_text(library::Database& db, std::string_view document_id, std::string_view title,
                        std::string_view text, const Recognised& recognised = {},
                        const std::vector<std::uint32_t>& merged = {}) {
  if (text::trim(text).empty()) return library::replace_document_content(db, document_id, {}, {});
  auto sections = split_into_sections(document_id, title, text);
  mark_recognised_sections(sections, recognised, merged);
  const auto chunks = chunk_sections(document_id, sections);
  return library::replace_document_content(db, document_id, sections, chunks);
}

// What the parse says about scanned pages: how many were recognised (and
// how many of those are uncertain), how many still wait.
void report_scanned(const MergedPages& merged, std::vector<library::ParseDiagnostic>& out) {
  if (!merged.recognised.empty()) {
    out.push_back({"info", "pages_recognised",
                   "Text was recognised on " + std::to_string(merged.recognised.size()) +
                       " scanned pages; " + std::to_string(merged.low_confidence) +
                       " of them with low confidence."});
  }
  if (!merged.unrecognised.empty()) {
    out.push_back({"warning", "pages_scanned",
                   std::to_string(merged.unrecognised.size()) +
                       " scanned pages have no recognised text yet."});
  }
}

// Every failure to get a document's text is a parse failure to the page,
// which shows the reader's own text; the codes a reader gave (no text, a
// refused PDF) say more and stay.
Error parse_failure(Error error) {
  if (!error.code.empty()) return error;
  std::string text = std::move(error);
  return Error(errc::kDocumentParseFailed, text, {{"error", text}});
}

}  // namespace

PickedFile describe_picked_file(const std::filesystem::path& path) {
  // "dir/name/" names "name", as the learner would read it.
  std::string native = path.native();
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  const std::string last = std::filesystem::path(native).filename().native();
  const bool usable =
      !last.empty() && last != "." && last != ".." && last != "/" && text::is_valid_utf8(last);
  return PickedFile{text::repair_utf8(path.native()), usable ? last : "document"};
}

Result<void> check_picked_file(const std::filesystem::path& path) {
  const std::string shown = text::repair_utf8(path.native());
  // Repairing two different invalid names can give the same text, and the
  // library keys documents by that text: such a name is refused instead.
  if (!text::is_valid_utf8(path.native())) {
    return fail("Unable to add " + shown +
                " to the library: its name is not valid UTF-8. Rename the file and add it again.");
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return fail("Unable to add " + shown + " to the library: " + platform::os_error_text(errno));
  }
  if (S_ISDIR(info.st_mode)) {
    return fail("Unable to add " + shown + " to the library: it is a folder, not a document.");
  }
  if (!S_ISREG(info.st_mode)) {
    return fail("Unable to add " + shown + " to the library: it is not a regular file.");
  }
  return {};
}

Result<OpenedDocument> register_picked_file(const std::filesystem::path& directory,
                                            const std::filesystem::path& path,
                                            std::int64_t now_ms) {
  PickedFile file = describe_picked_file(path);
  auto document = library::register_document(directory, file.name, file.path, now_ms);
  if (!document) return fail(document.error());
  return OpenedDocument{std::move(file), std::move(*document)};
}

Result<std::vector<std::uint8_t>> read_document_bytes(const std::filesystem::path& directory,
                                                      std::string_view document_id) {
  auto document = library::load_document(directory, document_id);
  if (!document) return fail(document.error());
  auto bytes = platform::read_file(document->path);
  if (!bytes) {
    std::string reason = bytes.error();
    return fail(errc::kDocumentReadFailed, "Unable to read the selected document: " + reason,
                {{"error", reason}});
  }
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

Result<ParseOutcome> parse_document(const std::filesystem::path& directory,
                                    std::string_view document_id) {
  auto db = library::open_library_database(directory);
  if (!db) return fail(db.error());
  auto document = library::load_document(*db, document_id);
  if (!document) return fail(document.error());
  const std::filesystem::path path(document->path);
  if (library::find_document_format(path) == nullptr) {
    return fail(std::string(library::kUnsupportedFormat));
  }
  // Taken before reading, so a change made meanwhile is read next time.
  const auto stamp = stamp_file(path);
  auto extracted = extract_document_pages(path);
  if (!extracted) return fail(parse_failure(std::move(extracted.error())));
  std::string text = std::move(extracted->text);
  Recognised recognised;
  MergedPages merged;
  if (extracted->pages) {
    auto stored = library::load_recognised_pages(*db, document_id);
    if (!stored) return fail(stored.error());
    recognised = std::move(*stored);
    merged = merge_recognised_pages(*extracted->pages, recognised);
    text = std::move(merged.text);
  }
  // Nothing to read and nothing left to recognise (blank pages, or scans
  // recognised as blank): the document has no text, as before.
  if (text::trim(text).empty() && merged.unrecognised.empty()) {
    std::string format = library::format_label(path);
    return fail(errc::kDocumentNoText, "No readable " + format + " text content found.",
                {{"format", format}});
  }
  if (auto stored =
          store_text(*db, document_id, document->title, text, recognised, merged.recognised);
      !stored) {
    return fail(stored.error());
  }
  // The stamp lets a folder import tell this file unchanged; without it the
  // file is only read once more.
  if (stamp) (void)record_stamp(*db, document_id, *stamp);
  auto parsed = library::load_parsed_document(*db, document_id);
  if (!parsed) return fail(parsed.error());
  // Parts the reader had to leave out are reported with this parse; the
  // text stored is what could be read.
  for (std::string& warning : extracted->warnings) {
    parsed->diagnostics.push_back({"warning", "part_skipped", std::move(warning)});
  }
  report_scanned(merged, parsed->diagnostics);
  return ParseOutcome{std::move(*parsed), std::move(merged.unrecognised)};
}

Result<library::ParsedDocument> run_parse_pipeline(const std::filesystem::path& directory,
                                                   std::string_view document_id) {
  auto outcome = parse_document(directory, document_id);
  if (!outcome) return fail(outcome.error());
  return std::move(outcome->parsed);
}

Result<library::ParsedDocument> guard_parse(
    const std::function<Result<library::ParsedDocument>()>& parse) {
  try {
    return parse();
  } catch (...) {
    return fail(errc::kDocumentParseFailed, std::string(kAnalysisFailed),
                {{"error", std::string(kAnalysisFailed)}});
  }
}

Result<library::ParsedDocument> ingest_document_text(const std::filesystem::path& directory,
                                                     std::string_view document_id,
                                                     std::string_view text) {
  auto db = library::open_library_database(directory);
  if (!db) return fail(db.error());
  auto document = library::load_document(*db, document_id);
  if (!document) return fail(document.error());
  if (text::trim(text).empty()) return fail(std::string(kNoIngestedText));
  auto recognised = library::load_recognised_pages(*db, document_id);
  if (!recognised) return fail(recognised.error());
  // Without this merge a hand-over would wipe the recognised pages again.
  auto pages = recognised->empty() ? std::nullopt : split_page_blocks(text);
  if (!pages) {
    if (auto stored = store_text(*db, document_id, document->title, text); !stored) {
      return fail(stored.error());
    }
    return library::load_parsed_document(*db, document_id);
  }
  pages->page_count = std::max(pages->page_count, recognised->rbegin()->first);
  MergedPages merged = merge_recognised_pages(*pages, *recognised);
  if (auto stored = store_text(*db, document_id, document->title, merged.text, *recognised,
                               merged.recognised);
      !stored) {
    return fail(stored.error());
  }
  auto parsed = library::load_parsed_document(*db, document_id);
  if (!parsed) return fail(parsed.error());
  report_scanned(merged, parsed->diagnostics);
  return parsed;
}

}  // namespace orvane::ingest
