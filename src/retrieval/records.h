// The two records that carry retrieval results and study answers to the page:
// ChunkCitation (one retrieved passage with the titles that show where it
// comes from) and AiAnswer (a study command's answer with its passages and
// accounting). Plain values; to_json writes the keys in field order, and
// lists are always JSON arrays, even when empty.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "library/records.h"

namespace orvane::retrieval {

using library::to_json;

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
};

nlohmann::ordered_json to_json(const ChunkCitation& citation);
nlohmann::ordered_json to_json(const std::vector<ChunkCitation>& citations);
nlohmann::ordered_json to_json(const AiAnswer& answer);

}  // namespace orvane::retrieval
