// The library's document records.
//
// LocalDocument is what every document command answers; LocalSection and
// LocalChunk are the two stored text layers of a document; ParsedDocument is
// a document read back with both layers and a short diagnostic report. Each
// declares its JSON form once (record.h). Plain values; no invariants beyond
// their fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "record.h"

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

  static constexpr std::string_view record_name = "LocalDocument";
  static constexpr auto fields =
      std::tuple{field("id", &LocalDocument::id),
                 field("title", &LocalDocument::title),
                 field("path", &LocalDocument::path),
                 field("status", &LocalDocument::status, R"("imported" | "chunked" | string)"),
                 field("created_at", &LocalDocument::created_at),
                 field("tags", &LocalDocument::tags),
                 field("favorite", &LocalDocument::favorite),
                 field("last_opened_at", &LocalDocument::last_opened_at)};
};

struct LocalSection {
  std::string id;
  std::string document_id;
  std::string title;
  std::string kind;  // "document" or "markdown_heading"
  std::int64_t position = 0;
  std::string text;
  // Stored with the section, not sent to the page: JSON, e.g. a page whose
  // text was recognised ({"recognised":true,"confidence":91}).
  std::string metadata = "{}";

  bool operator==(const LocalSection&) const = default;

  static constexpr std::string_view record_name = "LocalSection";
  static constexpr auto fields = std::tuple{field("id", &LocalSection::id),
                                            field("document_id", &LocalSection::document_id),
                                            field("title", &LocalSection::title),
                                            field("kind", &LocalSection::kind),
                                            field("position", &LocalSection::position),
                                            field("text", &LocalSection::text)};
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

  static constexpr std::string_view record_name = "LocalChunk";
  static constexpr auto fields = std::tuple{field("id", &LocalChunk::id),
                                            field("document_id", &LocalChunk::document_id),
                                            field("section_id", &LocalChunk::section_id),
                                            field("position", &LocalChunk::position),
                                            field("text", &LocalChunk::text),
                                            field("token_count", &LocalChunk::token_count)};
};

struct ParseDiagnostic {
  std::string level;  // "info" or "warning"
  std::string code;
  std::string message;

  bool operator==(const ParseDiagnostic&) const = default;

  static constexpr std::string_view record_name = "ParseDiagnostic";
  static constexpr auto fields =
      std::tuple{field("level", &ParseDiagnostic::level), field("code", &ParseDiagnostic::code),
                 field("message", &ParseDiagnostic::message)};
};

struct ParsedDocument {
  LocalDocument document;
  std::vector<LocalSection> sections;
  std::vector<LocalChunk> chunks;
  std::string extracted_text;
  std::vector<ParseDiagnostic> diagnostics;

  static constexpr std::string_view record_name = "ParsedDocument";
  static constexpr auto fields = std::tuple{
      field("document", &ParsedDocument::document), field("sections", &ParsedDocument::sections),
      field("chunks", &ParsedDocument::chunks),
      field("extracted_text", &ParsedDocument::extracted_text),
      field("diagnostics", &ParsedDocument::diagnostics)};
};

}  // namespace orvane::library
