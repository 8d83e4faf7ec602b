#include "ai/catalogue.h"

#include <array>
#include <utility>

#include "text/unicode.h"

namespace orvane::ai {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kDefaultModels{{
    {kOpenAi, "gpt-4o-mini"},
    {kClaude, "claude-sonnet-4-20250514"},
    {kGemini, "gemini-2.0-flash"},
    {kDeepSeek, "deepseek-chat"},
    {kOpenRouter, "openai/gpt-4o-mini"},
    {kOllama, "llama3.2:latest"},
}};

}  // namespace

std::string normalize_provider_id(std::string_view provider) {
  const std::string lowered = text::ascii_lower(text::trim(provider));
  std::string out;
  out.reserve(lowered.size());
  std::size_t at = 0;
  for (;;) {
    const std::size_t found = lowered.find(kAnthropic, at);
    if (found == std::string::npos) break;
    out.append(lowered, at, found - at);
    out += kClaude;
    at = found + kAnthropic.size();
  }
  out.append(lowered, at);
  return out;
}

std::string_view default_model(std::string_view provider_id) {
  for (const auto& [id, model] : kDefaultModels) {
    if (id == provider_id) return model;
  }
  return "gpt-4o-mini";
}

std::vector<std::string> key_lookup_ids(std::string_view provider) {
  std::string id = normalize_provider_id(provider);
  if (id == kClaude) return {std::string(kClaude), std::string(kAnthropic)};
  return {std::move(id)};
}

bool is_service(std::string_view provider_id) {
  for (const auto& [id, model] : kDefaultModels) {
    if (id == provider_id) return true;
  }
  return false;
}

}  // namespace orvane::ai
