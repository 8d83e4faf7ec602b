#include <optional>

#include "ingest/extract/extract.h"
#include "text/unicode.h"

namespace orvane::ingest {
namespace {

// The part of the last component after its last dot. A component without a
// dot, or whose only dot is its first character, has no extension.
std::optional<std::string> extension_of(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace

bool is_supported_format(const std::filesystem::path& path) {
  const auto ext = extension_of(path);
  if (!ext || !text::is_valid_utf8(*ext)) return false;
  const std::string lower = text::ascii_lower(*ext);
  for (const char* known : {"txt", "md", "markdown", "docx", "epub", "pptx", "pdf"}) {
    if (lower == known) return true;
  }
  return false;
}

std::string format_label(const std::filesystem::path& path) {
  const auto ext = extension_of(path);
  if (!ext || !text::is_valid_utf8(*ext)) return "UNKNOWN";
  return text::ascii_upper(*ext);
}

}  // namespace orvane::ingest
