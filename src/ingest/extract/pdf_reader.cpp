#include "ingest/extract/pdf_reader.h"

#include <unistd.h>

#include <system_error>

#include "ingest/extract/document_readers.h"
#include "ingest/extract/pdf_protocol.h"
#include "ingest/extract/text_buffer.h"
#include "platform/child_process.h"
#include "text/unicode.h"

#ifndef ORVANE_LIBEXEC_DIR
#define ORVANE_LIBEXEC_DIR "/usr/local/libexec/orvane-tutor"
#endif

namespace orvane::ingest {
namespace {

namespace protocol = pdf_protocol;

constexpr const char* kHelperName = "orvane-tutor-pdftext";
constexpr const char* kUnreadable =
    "Text could not be read from this PDF. The document can still be opened for reading.";

std::string valid_text(std::string text) {
  return text::is_valid_utf8(text) ? text : text::repair_utf8(text);
}

Result<platform::ChildRun> run_helper(const PdfHelperOptions& options, const char* mode,
                                      const std::filesystem::path& path) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(options.time_limit).count() + 1;
  auto run = platform::run_child(
      options.program,
      {mode, path.string(), std::to_string(seconds), std::to_string(options.memory_limit)},
      options.time_limit);
  if (!run)
    return fail("PDF text extraction failed: the PDF reader could not be started (" + run.error() +
                ").");
  return run;
}

// Stage 1: the page texts under "# Page {n}" headings; none when the helper
// broke down or found no text.
std::optional<std::string> page_texts(const std::filesystem::path& path,
                                      const PdfHelperOptions& options) {
  auto run = run_helper(options, "pages", path);
  if (!run) return std::nullopt;
  std::string joined;
  std::size_t pos = 0;
  while (auto frame = protocol::next_frame(run->output, pos)) {
    if (frame->kind == protocol::FrameKind::kPagesDone) {
      const std::string text = normalize_extracted_text(joined);
      if (text.empty()) return std::nullopt;
      return valid_text(text);
    }
    if (frame->kind != protocol::FrameKind::kPage) break;
    const std::string page = normalize_extracted_text(frame->text);
    if (page.empty()) continue;
    if (!joined.empty()) joined.append("\n\n");
    joined.append("# Page " + std::to_string(frame->number) + "\n\n");
    joined.append(page);
  }
  return std::nullopt;  // no closing frame: a crash, a limit or a time-out
}

// Stage 2: the whole file's text, no headings. Poppler's error handler is
// process-wide, which is why it runs in a helper process of its own: each
// helper runs one extraction, so this side needs no lock.
Result<std::string> whole_text(const std::filesystem::path& path, const PdfHelperOptions& options) {
  auto run = run_helper(options, "whole", path);
  if (!run) return fail(run.error());
  std::size_t pos = 0;
  const auto frame = protocol::next_frame(run->output, pos);
  if (!frame) return fail(kUnreadable);
  switch (frame->kind) {
    case protocol::FrameKind::kWholeText: {
      const std::string text = normalize_extracted_text(frame->text);
      if (text.empty()) return fail("No readable PDF text content found.");
      return valid_text(text);
    }
    case protocol::FrameKind::kWholeError:
      return fail(valid_text(std::string(frame->text)));
    default:
      return fail(kUnreadable);
  }
}

std::filesystem::path running_executable_dir() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

std::optional<std::filesystem::path> find_pdf_helper() {
  for (const auto& dir : {running_executable_dir(), std::filesystem::path(ORVANE_LIBEXEC_DIR)}) {
    if (dir.empty()) continue;
    const auto candidate = dir / kHelperName;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

Result<std::string> read_pdf_text(const std::filesystem::path& path,
                                  const PdfHelperOptions& options) {
  if (auto text = page_texts(path, options)) return std::move(*text);
  return whole_text(path, options);
}

Result<std::string> read_pdf_text(const std::filesystem::path& path) {
  const auto helper = find_pdf_helper();
  if (!helper) {
    return fail(std::string("PDF text extraction failed: the PDF reader ") + kHelperName +
                " is missing from the installation.");
  }
  return read_pdf_text(path, PdfHelperOptions{.program = *helper});
}

}  // namespace orvane::ingest
