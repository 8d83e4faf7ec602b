// Argument structs that several commands (or their tests) share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "commands/command.h"

namespace orvane::commands {

struct DocumentIdArgs {
  std::string document_id;
  static constexpr auto fields = std::tuple{arg("documentId", &DocumentIdArgs::document_id)};
};

struct SearchArgs {
  std::optional<std::string> document_id;
  std::string query;
  std::optional<std::uint64_t> limit;
  std::optional<std::string> ranking;  // "relevance" | "keyword"; keyword when absent
  static constexpr auto fields =
      std::tuple{arg("documentId", &SearchArgs::document_id), arg("query", &SearchArgs::query),
                 arg("limit", &SearchArgs::limit), arg("ranking", &SearchArgs::ranking)};
};

}  // namespace orvane::commands
