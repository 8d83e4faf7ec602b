// Document text extraction: one file in, one plain text out, in which
// sectioning can find structure (paragraphs separated by one empty line;
// pages and slides marked with "# Page {n}" / "# Slide {n}" headings).
//
// The format is chosen by the file extension alone. Plain text is read here;
// every other format is read by the helper program orvane-tutor-pdftext under
// its time and memory limits, so a hostile file can only end that process.
// No document yields more than kMaxDocumentTextBytes of text, so the program
// never holds more than a small multiple of it. Extraction writes nothing and
// keeps no state between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ingest/scanned_pages.h"
#include "result.h"

namespace orvane::ingest {

// The most text one document may yield; enough for the largest real books
// many times over.
inline constexpr std::uint64_t kMaxDocumentTextBytes = std::uint64_t{256} << 20;

// The refusal of a document whose text passes cap bytes, naming the cap.
inline std::string document_text_too_large(std::uint64_t cap = kMaxDocumentTextBytes) {
  const std::string limit =
      cap % (1 << 20) == 0 ? std::to_string(cap >> 20) + " MiB" : std::to_string(cap) + " bytes";
  return "The text of this document is larger than " + limit +
         ", the most one document may hold. The reader can still open it.";
}

struct ExtractedText {
  std::string text;
  // Parts of the document that could not be read and were left out, each
  // message naming its part; the rest of the text is still good.
  std::vector<std::string> warnings;
  // PDF only: the text of each page, when the pages could be told apart.
  std::optional<PageTexts> pages;
};

// Fails with document_text_too_large once a reader's text passes the cap.
inline Result<void> check_text_size(std::uint64_t bytes,
                                    std::uint64_t cap = kMaxDocumentTextBytes) {
  if (bytes > cap) return fail(document_text_too_large(cap));
  return {};
}

// The reader is chosen by the formats table (library/formats.h).
Result<ExtractedText> extract_document(const std::filesystem::path& path);

// extract_document, but a PDF comes with its pages told apart
// (ExtractedText::pages), and a PDF whose pages are all scans is no failure:
// its text is what the pages had, possibly nothing.
Result<ExtractedText> extract_document_pages(const std::filesystem::path& path);

// extract_document without the warnings.
Result<std::string> extract_document_text(const std::filesystem::path& path);

}  // namespace orvane::ingest
