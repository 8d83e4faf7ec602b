/*
 * Holds the table of supported document formats and answers lookups against it by a path's
 * extension. extension_of takes the text after the file name's last dot; find_document_format
 * matches it, ASCII lower-cased, against the table, while format_label only upper-cases it for
 * display. dialog_extensions filters the table for the open dialog.
 */
#include "library/formats.h"

#include <array>

#include "text/unicode.h"

namespace orvane::library {
namespace {

using enum DocumentReader;

// dialog_extensions returns extensions in this order; each extension appears once, so a lookup has
// at most one match.
constexpr std::array<DocumentFormat, 7> kFormats{{
    {"pdf", "PDF", kPdf, "application/pdf", true},
    {"docx", "DOCX", kDocx,
     "application/vnd.openxmlformats-officedocument.wordprocessingml.document", true},
    {"txt", "TXT", kPlainText, "text/plain; charset=utf-8", true},
    {"md", "MD", kPlainText, "text/markdown; charset=utf-8", true},
    {"markdown", "MARKDOWN", kPlainText, "text/markdown; charset=utf-8", false},
    {"epub", "EPUB", kEpub, "application/epub+zip", true},
    {"pptx", "PPTX", kPptx,
     "application/vnd.openxmlformats-officedocument.presentationml.presentation", true},
}};

}  // namespace

std::span<const DocumentFormat> document_formats() {
  return kFormats;
}

std::optional<std::string> extension_of(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  // dot == 0 covers names such as ".txt", which have no extension; "a." has a dot at 1 and gives
  // the empty extension "".
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

const DocumentFormat* find_document_format(const std::filesystem::path& path) {
  const auto ext = extension_of(path);
  if (!ext || !text::is_valid_utf8(*ext)) return nullptr;
  const std::string lower = text::ascii_lower(*ext);
  for (const DocumentFormat& format : kFormats) {
    if (format.extension == lower) return &format;
  }
  return nullptr;
}

std::string format_label(const std::filesystem::path& path) {
  const auto ext = extension_of(path);
  if (!ext || !text::is_valid_utf8(*ext)) return "UNKNOWN";
  return text::ascii_upper(*ext);
}

std::vector<std::string> dialog_extensions() {
  std::vector<std::string> extensions;
  for (const DocumentFormat& format : kFormats) {
    if (format.in_open_dialog) extensions.emplace_back(format.extension);
  }
  return extensions;
}

}  // namespace orvane::library
