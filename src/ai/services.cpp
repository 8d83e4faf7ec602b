#include "ai/services.h"

#include <array>
#include <string>

namespace orvane::ai {
namespace {

using enum WireFormat;

constexpr std::array<AiService, 6> kServices{{
    {"openai", "OpenAI", "gpt-4o-mini", "https://api.openai.com", "/v1/chat/completions",
     "Authorization", kOpenAiChat, true, "", ""},
    {"openrouter", "OpenRouter", "openai/gpt-4o-mini", "https://openrouter.ai",
     "/api/v1/chat/completions", "Authorization", kOpenAiChat, true, kOpenRouterTitleHeader,
     kOpenRouterTitle},
    {"claude", "Claude", "claude-sonnet-4-20250514", "https://api.anthropic.com", "/v1/messages",
     "x-api-key", kAnthropicMessages, true, "", ""},
    {"gemini", "Gemini", "gemini-2.0-flash", "https://generativelanguage.googleapis.com",
     "/v1beta/models/{model}:generateContent", "x-goog-api-key", kGeminiGenerateContent, true, "",
     ""},
    {"deepseek", "DeepSeek", "deepseek-chat", "https://api.deepseek.com", "/chat/completions",
     "Authorization", kOpenAiChat, true, "", ""},
    {"ollama", "Ollama", "llama3.2:latest", "http://localhost:11434", "/api/chat", "", kOllamaChat,
     false, "", ""},
}};

}  // namespace

std::span<const AiService> ai_services() {
  return kServices;
}

const AiService* find_ai_service(std::string_view id) {
  for (const AiService& service : kServices) {
    if (service.id == id) return &service;
  }
  return nullptr;
}

const AiService& service_of_format(WireFormat format) {
  for (const AiService& service : kServices) {
    if (service.format == format) return service;
  }
  return kServices.front();  // every format has a row
}

platform::ServiceEndpoints public_service_endpoints() {
  std::vector<std::pair<std::string, std::string>> bases;
  for (const AiService& service : kServices) {
    bases.emplace_back(service.id, service.base_url);
  }
  return platform::ServiceEndpoints(std::move(bases));
}

std::string service_id_list() {
  std::string list;
  for (std::size_t i = 0; i < kServices.size(); ++i) {
    if (i > 0) list += i + 1 == kServices.size() ? " or " : ", ";
    list += kServices[i].id;
  }
  return list;
}

}  // namespace orvane::ai
