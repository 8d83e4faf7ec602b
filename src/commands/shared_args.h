// Argument structs that several domains' commands share.
#pragma once

#include <string>
#include <tuple>

#include "commands/command.h"

namespace orvane::commands {

struct DocumentIdArgs {
  std::string document_id;
  static constexpr auto fields = std::tuple{arg("documentId", &DocumentIdArgs::document_id)};
};

}  // namespace orvane::commands
