/*
 * Turns a list of strings into compact JSON array text and back, reading anything but an array of
 * strings as empty.
 */
#include "library/string_list.h"

#include <nlohmann/json.hpp>

namespace orvane::library {

std::vector<std::string> parse_string_list(std::string_view json_text) {
  const auto parsed = nlohmann::json::parse(json_text, nullptr, false);
  if (!parsed.is_array()) return {};
  std::vector<std::string> items;
  items.reserve(parsed.size());
  for (const auto& item : parsed) {
    // One non-string element empties the whole list, e.g. ["a",1] gives {}.
    if (!item.is_string()) return {};
    items.push_back(item.get<std::string>());
  }
  return items;
}

std::string string_list_json(const std::vector<std::string>& items) {
  return nlohmann::json(items).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace orvane::library
