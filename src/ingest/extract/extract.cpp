/*
 * Picks a reader for one document by its file extension and returns the document's text. Plain
 * text is read in this process under the document text cap. Every other format must first pass a
 * regular-file check. After that, PDFs go to the PDF reader, and DOCX, PPTX and EPUB go to the
 * extraction helper, whose framed output read_archive_text decodes into text and warnings.
 * extract_document_pages differs from extract_document only for PDFs, which come back with their
 * pages told apart, and extract_document_text drops the warnings.
 */
#include "ingest/extract/extract.h"

#include "ingest/extract/document_readers.h"
#include "ingest/extract/helper_protocol.h"
#include "library/formats.h"
#include "platform/read_file.h"
#include "text/unicode.h"

namespace orvane::ingest {
namespace {

namespace protocol = helper_protocol;

Result<ExtractedText> plain_text(const std::filesystem::path& path) {
  auto text = platform::read_text_file(path, kMaxDocumentTextBytes);
  if (!text) {
    // A file past the cap is reported by the read as kFileTooLarge; it becomes the same refusal
    // the helper-based readers give, so callers see one message whatever the format.
    if (text.error() == platform::kFileTooLarge) return fail(document_text_too_large());
    return fail(text.error());
  }
  return ExtractedText{std::move(*text), {}, {}};
}

// The helper is handed a path, and a FIFO there would block it until its
// time runs out: only regular files go to it.
Result<void> check_document_file(const std::filesystem::path& path,
                                 library::DocumentReader reader) {
  auto regular = platform::check_regular_file(path);
  if (!regular) {
    // Only a PDF failure is wrapped as kPdfExtractionFailed with the reason kept under "error",
    // the same shape the PDF reader gives its own refusals; other formats pass the platform error
    // through.
    if (reader == library::DocumentReader::kPdf) {
      std::string reason = regular.error();
      return fail(errc::kPdfExtractionFailed, "PDF text extraction failed: " + reason,
                  {{"error", reason}});
    }
    return fail(regular.error());
  }
  return {};
}

std::optional<HelperOptions> default_helper_options() {
  const auto helper = find_extraction_helper();
  // No helper found: extract_document turns this into its missing-reader failure.
  if (!helper) return std::nullopt;
  return HelperOptions{.program = *helper};
}

}  // namespace

Result<ExtractedText> read_archive_text(const std::filesystem::path& path, std::string_view mode,
                                        std::string_view label, const HelperOptions& options) {
  auto run = run_extraction_helper(options, mode, path);
  if (!run) {
    const std::string reason = run.error();
    return fail(std::string(label) +
                " text extraction failed: the document reader could not be started (" + reason +
                ").");
  }
  // Checked before any frame is parsed, because the helper was stopped mid-output and its bytes
  // hold no closing frame.
  if (run->output_overflowed) return fail(document_text_too_large(options.max_text_bytes));
  ExtractedText extracted;
  std::size_t pos = 0;
  // Any number of warnings may come before the single closing frame. For example, frames W, W, T
  // yield the text with two warnings. Any other kind, or bytes that end inside a frame, falls
  // through to the breakdown message.
  while (auto frame = protocol::next_frame(run->output, pos)) {
    switch (frame->kind) {
      case protocol::FrameKind::kWarning:
        extracted.warnings.push_back(text::repair_utf8(frame->text));
        continue;
      case protocol::FrameKind::kWholeText:
        extracted.text = text::repair_utf8(frame->text);
        return extracted;
      case protocol::FrameKind::kWholeError:
        return fail(text::repair_utf8(frame->text));
      default:
        break;
    }
    break;
  }
  // No closing frame: the reader crashed or was stopped at one of its limits.
  return fail("Text could not be read from this " + std::string(label) +
              " file: its reader broke down or passed its limits of " +
              helper_limits_text(options) + ". The document can still be opened for reading.");
}

Result<ExtractedText> extract_document(const std::filesystem::path& path) {
  const library::DocumentFormat* format = library::find_document_format(path);
  if (format == nullptr) return fail(std::string(library::kUnsupportedExtraction));
  // Plain text skips the regular-file check, since this process reads it itself and no helper is
  // handed its path.
  if (format->reader == library::DocumentReader::kPlainText) return plain_text(path);
  if (auto regular = check_document_file(path, format->reader); !regular) {
    return fail(regular.error());
  }
  if (format->reader == library::DocumentReader::kPdf) {
    auto text = read_pdf_text(path);
    if (!text) return fail(text.error());
    return ExtractedText{std::move(*text), {}, {}};
  }
  // The helper is looked up only after the PDF branch, because read_pdf_text makes its own lookup.
  const auto options = default_helper_options();
  if (!options) {
    return fail(
        "Text extraction failed: the document reader orvane-tutor-pdftext is missing from the "
        "installation.");
  }
  switch (format->reader) {
    case library::DocumentReader::kDocx:
      return read_archive_text(path, "docx", "DOCX", *options);
    case library::DocumentReader::kPptx:
      return read_archive_text(path, "pptx", "PPTX", *options);
    case library::DocumentReader::kEpub:
      return read_archive_text(path, "epub", "EPUB", *options);
    default:
      break;
  }
  return fail(std::string(library::kUnsupportedExtraction));
}

Result<ExtractedText> extract_document_pages(const std::filesystem::path& path) {
  const library::DocumentFormat* format = library::find_document_format(path);
  // Unknown extensions and non-PDF formats get exactly what extract_document returns; only PDFs
  // take the per-page route.
  if (format == nullptr || format->reader != library::DocumentReader::kPdf) {
    return extract_document(path);
  }
  if (auto regular = check_document_file(path, format->reader); !regular) {
    return fail(regular.error());
  }
  return read_pdf_pages(path);
}

Result<std::string> extract_document_text(const std::filesystem::path& path) {
  auto extracted = extract_document(path);
  if (!extracted) return fail(extracted.error());
  return std::move(extracted->text);
}

}  // namespace orvane::ingest
