// The document formats the library takes, in one table: the extension, its
// label, the reader that extracts its text and the MIME type the reader view
// serves it with. Extraction, the import check, the open dialog's filter and
// the local-file route all read this table.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::library {

enum class DocumentReader { kPlainText, kDocx, kPptx, kEpub, kPdf };

struct DocumentFormat {
  std::string_view extension;  // lower case, without the dot
  std::string_view label;      // as diagnostics name it ("PDF")
  DocumentReader reader;
  std::string_view mime_type;
  bool in_open_dialog;  // "markdown" files parse but are not offered by the dialog
};

std::span<const DocumentFormat> document_formats();

// The part of the last component after its last dot. A component without a
// dot, or whose only dot is its first character, has no extension.
std::optional<std::string> extension_of(const std::filesystem::path& path);

// The format of a path by its extension in any ASCII letter case; nullptr
// for anything else (also an extension that is not valid UTF-8).
const DocumentFormat* find_document_format(const std::filesystem::path& path);

// The extension in ASCII upper case ("PDF", "MARKDOWN"); "UNKNOWN" without an
// extension or when it is not valid UTF-8; "" for a name ending in a dot.
std::string format_label(const std::filesystem::path& path);

// The open dialog's filter, in table order.
std::vector<std::string> dialog_extensions();

// Refusals: import names what it takes; extraction, reached only by a path
// that bypassed the import check, says less.
inline constexpr std::string_view kUnsupportedFormat =
    "Unsupported local parse format. TXT, Markdown, DOCX, EPUB, PPTX and PDF are supported first.";
inline constexpr std::string_view kUnsupportedExtraction = "Unsupported local parse format.";

}  // namespace orvane::library
