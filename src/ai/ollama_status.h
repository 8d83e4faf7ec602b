// The health check of the learner's local Ollama server: one GET of its
// model list with a 3-second time-out. Never fails: every problem is reported
// inside the status (available false and the error text), so the settings
// page can always show something.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "ai/records.h"
#include "platform/http_client.h"
#include "platform/service_endpoints.h"

namespace orvane::ai {

inline constexpr std::string_view kOllamaTagsPath = "/api/tags";
inline constexpr std::chrono::milliseconds kOllamaStatusTimeout{3'000};

OllamaStatus get_ollama_status(platform::HttpClient& http,
                               const platform::ServiceEndpoints& endpoints);

// The status for a reply the server gave (split out so the parsing of the
// server's text can be fuzzed without a network).
OllamaStatus ollama_status_from_reply(std::string endpoint, const platform::HttpResponse& reply);

}  // namespace orvane::ai
