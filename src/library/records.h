// The library's document records and their JSON forms.
//
// LocalDocument is what every document command answers; LocalSection and
// LocalChunk are the two stored text layers of a document; ParsedDocument is
// a document read back with both layers and a short diagnostic report. JSON
// keys come out in field order (ordered_json), which is the order the page
// and the CLI's callers rely on. Plain values; no invariants beyond their
// fields.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace orvane::library {

struct LocalDocument {
  std::string id;
  std::string title;
  std::string path;
  std::string status;  // "imported" or "chunked"
  std::int64_t created_at = 0;
  std::vector<std::string> tags;
  bool favorite = false;
  std::optional<std::int64_t> last_opened_at;

  bool operator==(const LocalDocument&) const = default;
};

struct LocalSection {
  std::string id;
  std::string document_id;
  std::string title;
  std::string kind;  // "document" or "markdown_heading"
  std::int64_t position = 0;
  std::string text;

  bool operator==(const LocalSection&) const = default;
};

// A passage: one stored chunk of at most 1600 bytes.
struct LocalChunk {
  std::string id;
  std::string document_id;
  std::optional<std::string> section_id;
  std::int64_t position = 0;
  std::string text;
  std::int64_t token_count = 0;

  bool operator==(const LocalChunk&) const = default;
};

struct ParseDiagnostic {
  std::string level;  // "info" or "warning"
  std::string code;
  std::string message;

  bool operator==(const ParseDiagnostic&) const = default;
};

struct ParsedDocument {
  LocalDocument document;
  std::vector<LocalSection> sections;
  std::vector<LocalChunk> chunks;
  std::string extracted_text;
  std::vector<ParseDiagnostic> diagnostics;
};

nlohmann::ordered_json to_json(const LocalDocument& document);
nlohmann::ordered_json to_json(const LocalSection& section);
nlohmann::ordered_json to_json(const LocalChunk& chunk);
nlohmann::ordered_json to_json(const ParseDiagnostic& diagnostic);
nlohmann::ordered_json to_json(const ParsedDocument& parsed);
// Moves the texts instead of copying them: a parsed book is tens of MB.
nlohmann::ordered_json to_json(ParsedDocument&& parsed);

}  // namespace orvane::library
