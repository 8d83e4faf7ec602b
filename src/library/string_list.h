// Lists of text kept in one TEXT column as a compact JSON array of strings
// ("[\"c1\",\"c2\"]"). A stored value that is not such an array reads as an
// empty list, never as an error: the column is ours, and a damaged one must
// not make the row unreadable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane::library {

std::vector<std::string> parse_string_list(std::string_view json_text);

// Compact JSON; text that is not valid UTF-8 has its bad bytes replaced
// instead of failing the write.
std::string string_list_json(const std::vector<std::string>& items);

}  // namespace orvane::library
