// Command-line parsing for orvane-tutor-cli.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/service_endpoints.h"
#include "result.h"

namespace orvane::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitCommandError = 1;
inline constexpr int kExitUnknownCommand = 2;
inline constexpr int kExitUsage = 64;

struct ServiceOverride {
  std::string name;
  std::string base_url;
};

struct CallOptions {
  std::string command;
  std::string args_json = "{}";
  std::vector<std::filesystem::path> picks;
  std::optional<std::filesystem::path> save_as;
  std::vector<ServiceOverride> services;
};

// Parses "call COMMAND [JSON_ARGS] [options]" (argv after "call"). JSON_ARGS
// "-" reads standard input and "@FILE" a file. An error is a usage message.
Result<CallOptions> parse_call_options(const std::vector<std::string>& args);

// Parses "NAME=BASE_URL"; NAME must be one of the AI services and the base
// an http:// or https:// URL.
Result<ServiceOverride> parse_service_override(const std::string& text);

// The public endpoints with the overrides applied.
platform::ServiceEndpoints service_endpoints(const std::vector<ServiceOverride>& overrides);

// A dialog answer as a dialog would give it: relative paths joined to the
// working directory, nothing canonicalised, bytes unchanged.
std::filesystem::path dialog_path(const std::string& text);

}  // namespace orvane::cli
