#include "platform/service_endpoints.h"

namespace orvane::platform {

// The services' published API hosts; each adapter appends its own path.
ServiceEndpoints::ServiceEndpoints()
    : bases_{{"openai", "https://api.openai.com"},
             {"claude", "https://api.anthropic.com"},
             {"gemini", "https://generativelanguage.googleapis.com"},
             {"deepseek", "https://api.deepseek.com"},
             {"openrouter", "https://openrouter.ai"},
             {"ollama", "http://localhost:11434"}} {}

std::optional<std::string> ServiceEndpoints::base(std::string_view service) const {
  const auto found = bases_.find(service);
  if (found == bases_.end()) return std::nullopt;
  return found->second;
}

bool ServiceEndpoints::set_base(std::string_view service, std::string base_url) {
  const auto found = bases_.find(service);
  if (found == bases_.end()) return false;
  while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
  found->second = std::move(base_url);
  return true;
}

}  // namespace orvane::platform
