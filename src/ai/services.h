// The AI services the program speaks to, one row each. Everything that names
// a service reads this table: the endpoints and the CLI's --service, the
// default models, the request paths and key headers of the wire formats, and
// the page, through a TypeScript copy the build generates from it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/service_endpoints.h"

namespace orvane::ai {

enum class WireFormat {
  kOpenAiChat,             // OpenAI chat completions and the services that copy it
  kAnthropicMessages,      // Anthropic messages
  kGeminiGenerateContent,  // Google generateContent, the model in the path
  kOllamaChat,             // a local Ollama server's chat
};

struct AiService {
  std::string_view id;             // as normalize_provider_id gives it
  std::string_view label;          // as the page names it
  std::string_view default_model;  // when the learner chose none
  std::string_view base_url;       // the public API host, no trailing slash
  std::string_view request_path;   // after the base; "{model}" stands for the model
  std::string_view key_header;     // where the key goes; "Authorization" takes "Bearer KEY"
  WireFormat format;
  bool needs_key;  // false: the service is the learner's own machine
  // A header the service asks callers to send with every request, or empty.
  std::string_view extra_header;
  std::string_view extra_header_value;
};

// The header OpenRouter asks callers to send beside the key.
inline constexpr std::string_view kOpenRouterTitleHeader = "X-Title";
inline constexpr std::string_view kOpenRouterTitle = "Orvane Tutor Desktop";

// In the order the page lists them.
std::span<const AiService> ai_services();

// The row of a normalised id; nullptr for anything else ("local_retrieval"
// included: it is no service).
const AiService* find_ai_service(std::string_view id);

// Every service at its public host.
platform::ServiceEndpoints public_service_endpoints();

// The first row that speaks format (the rows of one format share their
// request path and key header).
const AiService& service_of_format(WireFormat format);

// "openai, openrouter, …, deepseek or ollama", for messages that list them.
std::string service_id_list();

}  // namespace orvane::ai
