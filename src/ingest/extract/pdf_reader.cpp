#include "ingest/extract/pdf_reader.h"

#include "ingest/extract/document_readers.h"
#include "ingest/extract/extract.h"
#include "ingest/extract/helper_protocol.h"
#include "ingest/extract/text_buffer.h"
#include "ingest/scanned_pages.h"
#include "text/unicode.h"

namespace orvane::ingest {
namespace {

namespace protocol = helper_protocol;

constexpr std::string_view kUnreadable =
    "Text could not be read from this PDF. The document can still be opened for reading.";
constexpr std::string_view kNoText = "No readable PDF text content found.";
// How every refusal of the PDF reader begins, here and in the helper's stages.
constexpr std::string_view kRefused = "PDF text extraction failed: ";

std::string valid_text(std::string text) {
  return text::is_valid_utf8(text) ? text : text::repair_utf8(text);
}

Error no_text() {
  return Error(errc::kDocumentNoText, std::string(kNoText), {{"format", "PDF"}});
}

Error refused(std::string reason) {
  std::string text = std::string(kRefused) + reason;
  return Error(errc::kPdfExtractionFailed, std::move(text), {{"error", std::move(reason)}});
}

// A failure the helper reported: the helper sends text only, so its refusals
// are known by the words they begin with (written by its stages).
Error helper_failure(std::string text) {
  text = valid_text(std::move(text));
  if (text.starts_with(kRefused)) return refused(text.substr(kRefused.size()));
  return Error(std::move(text));
}

Result<platform::ChildRun> run_helper(const HelperOptions& options, const char* mode,
                                      const std::filesystem::path& path) {
  auto run = run_extraction_helper(options, mode, path);
  if (!run) return fail(refused("the PDF reader could not be started (" + run.error() + ")."));
  return run;
}

// Stage 1: the text of every page, with the number of pages; none when the
// helper broke down or could not open the document, an error when the text
// passes the cap.
Result<std::optional<PageTexts>> page_texts(const std::filesystem::path& path,
                                            const HelperOptions& options) {
  auto run = run_helper(options, "pages", path);
  if (!run) return std::nullopt;
  if (run->output_overflowed) return fail(document_text_too_large(options.max_text_bytes));
  PageTexts texts;
  texts.knows_images = true;
  std::size_t pos = 0;
  while (auto frame = protocol::next_frame(run->output, pos)) {
    if (frame->kind == protocol::FrameKind::kWholeError)
      return fail(helper_failure(std::string(frame->text)));
    if (frame->kind == protocol::FrameKind::kPagesDone) {
      // The closing frame carries the page count (0: not opened).
      texts.page_count = frame->number;
      if (texts.page_count == 0) return std::nullopt;
      return texts;
    }
    if (frame->kind == protocol::FrameKind::kPageImage) {
      texts.image_pages.insert(frame->number);
      continue;
    }
    if (frame->kind != protocol::FrameKind::kPage) break;
    std::string page = valid_text(normalize_extracted_text(frame->text));
    if (!page.empty()) texts.pages[frame->number] = std::move(page);
  }
  return std::nullopt;  // no closing frame: a crash, a limit or a time-out
}

// The pages as "# Page {n}" blocks, the empty ones left out.
std::string joined_pages(const PageTexts& texts) {
  return merge_recognised_pages(texts, {}).text;
}

// Stage 2: the whole file's text, no headings. Poppler's error handler is
// process-wide, which is why it runs in a helper process of its own: each
// helper runs one extraction, so this side needs no lock.
Result<std::string> whole_text(const std::filesystem::path& path, const HelperOptions& options) {
  auto run = run_helper(options, "whole", path);
  if (!run) return fail(run.error());
  if (run->output_overflowed) return fail(document_text_too_large(options.max_text_bytes));
  std::size_t pos = 0;
  const auto frame = protocol::next_frame(run->output, pos);
  if (!frame) return fail(std::string(kUnreadable));
  switch (frame->kind) {
    case protocol::FrameKind::kWholeText: {
      const std::string text = normalize_extracted_text(frame->text);
      if (text.empty()) return fail(no_text());
      return valid_text(text);
    }
    case protocol::FrameKind::kWholeError:
      return fail(helper_failure(std::string(frame->text)));
    default:
      return fail(std::string(kUnreadable));
  }
}

}  // namespace

Result<std::string> read_pdf_text(const std::filesystem::path& path, const HelperOptions& options) {
  auto pages = page_texts(path, options);
  if (!pages) return fail(pages.error());
  if (*pages) {
    std::string text = joined_pages(**pages);
    if (!text.empty()) return text;
  }
  return whole_text(path, options);
}

Result<ExtractedText> read_pdf_pages(const std::filesystem::path& path,
                                     const HelperOptions& options) {
  auto pages = page_texts(path, options);
  if (!pages) return fail(pages.error());
  if (*pages) {
    ExtractedText extracted{joined_pages(**pages), {}, std::move(**pages)};
    if (scanned_pages(*extracted.pages).size() < extracted.pages->page_count) return extracted;
    // Every page looks scanned. Poppler still gets its turn, for the rare
    // file whose text only it can read; without text there, the pages are
    // images and wait for recognition.
    auto whole = whole_text(path, options);
    if (whole && !is_scanned_page(*whole)) return ExtractedText{std::move(*whole), {}, {}};
    return extracted;
  }
  auto whole = whole_text(path, options);
  if (!whole) return fail(whole.error());
  return ExtractedText{std::move(*whole), {}, {}};
}

Result<std::string> read_pdf_text(const std::filesystem::path& path) {
  const auto helper = find_extraction_helper();
  if (!helper) {
    return fail(refused("the PDF reader orvane-tutor-pdftext is missing from the installation."));
  }
  return read_pdf_text(path, HelperOptions{.program = *helper});
}

Result<ExtractedText> read_pdf_pages(const std::filesystem::path& path) {
  const auto helper = find_extraction_helper();
  if (!helper) {
    return fail(refused("the PDF reader orvane-tutor-pdftext is missing from the installation."));
  }
  return read_pdf_pages(path, HelperOptions{.program = *helper});
}

}  // namespace orvane::ingest
