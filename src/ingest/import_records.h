// The records the open commands answer: a chosen file and the library
// document registered for it. JSON keys come out in field order.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "library/records.h"

namespace orvane::ingest {

struct PickedFile {
  std::string path;  // invalid UTF-8 in the chosen path replaced by U+FFFD
  std::string name;  // last path component, or "document"
};

struct OpenedDocument {
  PickedFile file;
  library::LocalDocument library_record;
};

inline nlohmann::ordered_json to_json(const PickedFile& file) {
  nlohmann::ordered_json json;
  json["path"] = file.path;
  json["name"] = file.name;
  return json;
}

inline nlohmann::ordered_json to_json(const OpenedDocument& opened) {
  nlohmann::ordered_json json;
  json["file"] = to_json(opened.file);
  json["library_record"] = library::to_json(opened.library_record);
  return json;
}

}  // namespace orvane::ingest
