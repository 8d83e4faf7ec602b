/*
 * Builds the ordered JSON form of citations and answers, keys written in declaration order. A
 * citation list becomes an array, and an answer nests that array and its diagnostics, each
 * diagnostic converted by its own to_json.
 */
#include "retrieval/records.h"

namespace orvane::retrieval {

using Json = nlohmann::ordered_json;

Json to_json(const ChunkCitation& c) {
  Json out = Json::object();
  out["chunk_id"] = c.chunk_id;
  out["document_id"] = c.document_id;
  out["document_title"] = c.document_title;
  // A citation without a section writes section_id as JSON null rather than leaving the key out.
  out["section_id"] = c.section_id ? Json(*c.section_id) : Json(nullptr);
  out["section_title"] = c.section_title;
  out["chunk_position"] = c.chunk_position;
  out["score"] = c.score;
  out["text"] = c.text;
  return out;
}

Json to_json(const std::vector<ChunkCitation>& citations) {
  Json out = Json::array();
  for (const auto& c : citations) out.push_back(to_json(c));
  return out;
}

Json to_json(const AiAnswer& a) {
  Json out = Json::object();
  out["answer"] = a.answer;
  out["citations"] = to_json(a.citations);
  out["provider"] = a.provider;
  out["estimated_input_tokens"] = a.estimated_input_tokens;
  out["estimated_output_tokens"] = a.estimated_output_tokens;
  out["cost_label"] = a.cost_label;
  Json diagnostics = Json::array();
  for (const auto& d : a.diagnostics) diagnostics.push_back(to_json(d));
  out["diagnostics"] = std::move(diagnostics);
  return out;
}

}  // namespace orvane::retrieval
