/*
 * Turns the library records into ordered JSON objects, with keys in the order they are set and
 * absent optional values written as JSON null. The ParsedDocument overloads assemble the nested
 * document, sections, chunks and diagnostics; the const one copies its argument and hands the copy
 * to the one taking an rvalue, which moves the large text fields into the JSON instead of copying
 * them.
 */
#include "library/records.h"

namespace orvane::library {

using Json = nlohmann::ordered_json;

Json to_json(const LocalDocument& document) {
  Json json;
  json["id"] = document.id;
  json["title"] = document.title;
  json["path"] = document.path;
  json["status"] = document.status;
  json["created_at"] = document.created_at;
  json["tags"] = document.tags;
  json["favorite"] = document.favorite;
  json["last_opened_at"] = document.last_opened_at ? Json(*document.last_opened_at) : Json();
  return json;
}

// metadata is not written, as it is not in LocalSection's field list.
Json to_json(const LocalSection& section) {
  Json json;
  json["id"] = section.id;
  json["document_id"] = section.document_id;
  json["title"] = section.title;
  json["kind"] = section.kind;
  json["position"] = section.position;
  json["text"] = section.text;
  return json;
}

Json to_json(const LocalChunk& chunk) {
  Json json;
  json["id"] = chunk.id;
  json["document_id"] = chunk.document_id;
  json["section_id"] = chunk.section_id ? Json(*chunk.section_id) : Json();
  json["position"] = chunk.position;
  json["text"] = chunk.text;
  json["token_count"] = chunk.token_count;
  return json;
}

Json to_json(const ParseDiagnostic& diagnostic) {
  Json json;
  json["level"] = diagnostic.level;
  json["code"] = diagnostic.code;
  json["message"] = diagnostic.message;
  return json;
}

Json to_json(const ParsedDocument& parsed) {
  return to_json(ParsedDocument(parsed));
}

Json to_json(ParsedDocument&& parsed) {
  Json sections = Json::array();
  sections.get_ref<Json::array_t&>().reserve(parsed.sections.size());
  for (auto& section : parsed.sections) {
    // The text is moved out first so to_json copies only an empty string, and the moved string
    // then replaces that key; the section is left without its text.
    std::string text = std::move(section.text);
    Json json = to_json(section);
    json["text"] = std::move(text);
    sections.push_back(std::move(json));
  }
  Json chunks = Json::array();
  chunks.get_ref<Json::array_t&>().reserve(parsed.chunks.size());
  for (auto& chunk : parsed.chunks) {
    std::string text = std::move(chunk.text);
    Json json = to_json(chunk);
    json["text"] = std::move(text);
    chunks.push_back(std::move(json));
  }
  Json diagnostics = Json::array();
  for (const auto& diagnostic : parsed.diagnostics) diagnostics.push_back(to_json(diagnostic));
  Json json;
  json["document"] = to_json(parsed.document);
  json["sections"] = std::move(sections);
  json["chunks"] = std::move(chunks);
  // extracted_text is moved as well, so parsed holds moved-from strings after the call.
  json["extracted_text"] = std::move(parsed.extracted_text);
  json["diagnostics"] = std::move(diagnostics);
  return json;
}

}  // namespace orvane::library
