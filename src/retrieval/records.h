// The two records that carry retrieval results and study answers to the page:
// ChunkCitation (one retrieved passage with the titles that show where it
// comes from) and AiAnswer (a study command's answer with its passages and
// accounting). Plain values, each declaring its JSON form once (record.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library/records.h"

namespace orvane::retrieval {

struct ChunkCitation {
  std::string chunk_id;
  std::string document_id;
  std::string document_title;
  std::optional<std::string> section_id;  // null when the passage has no section
  std::string section_title;              // empty when the passage has no section
  std::int64_t chunk_position = 0;
  std::int64_t score = 0;
  std::string text;

  bool operator==(const ChunkCitation&) const = default;

  static constexpr std::string_view record_name = "ChunkCitation";
  static constexpr auto fields = std::tuple{field("chunk_id", &ChunkCitation::chunk_id),
                                            field("document_id", &ChunkCitation::document_id),
                                            field("document_title", &ChunkCitation::document_title),
                                            field("section_id", &ChunkCitation::section_id),
                                            field("section_title", &ChunkCitation::section_title),
                                            field("chunk_position", &ChunkCitation::chunk_position),
                                            field("score", &ChunkCitation::score),
                                            field("text", &ChunkCitation::text)};
};

// An answer reports through the same diagnostic record as a parse.
using library::ParseDiagnostic;

struct AiAnswer {
  std::string answer;
  std::vector<ChunkCitation> citations;
  std::string provider;
  std::int64_t estimated_input_tokens = 0;
  std::int64_t estimated_output_tokens = 0;
  std::string cost_label;
  std::vector<ParseDiagnostic> diagnostics;

  bool operator==(const AiAnswer&) const = default;

  static constexpr std::string_view record_name = "AiAnswer";
  static constexpr auto fields =
      std::tuple{field("answer", &AiAnswer::answer),
                 field("citations", &AiAnswer::citations),
                 field("provider", &AiAnswer::provider),
                 field("estimated_input_tokens", &AiAnswer::estimated_input_tokens),
                 field("estimated_output_tokens", &AiAnswer::estimated_output_tokens),
                 field("cost_label", &AiAnswer::cost_label),
                 field("diagnostics", &AiAnswer::diagnostics)};
};

}  // namespace orvane::retrieval
