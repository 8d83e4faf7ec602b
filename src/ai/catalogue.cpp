/*
 * Maps free-form provider names onto catalogue ids and answers questions about ids through
 * find_ai_service. normalize_provider_id feeds key_lookup_ids, while default_model and is_service
 * expect ids already normalised.
 */
#include "ai/catalogue.h"

#include "ai/services.h"
#include "retrieval/semantic_search.h"
#include "text/unicode.h"

namespace orvane::ai {

// Semantic search (below this folder) finds the learner's Ollama server by
// the same service id.
static_assert(kOllama == retrieval::kEmbeddingService);

std::string normalize_provider_id(std::string_view provider) {
  // Trimming comes first, so " Anthropic " becomes "claude". Lower-casing before the replacement
  // is what lets "ANTHROPIC" match.
  return text::replace_all(text::ascii_lower(text::trim(provider)), kAnthropic, kClaude);
}

std::string_view default_model(std::string_view provider_id) {
  const AiService* service = find_ai_service(provider_id);
  return service != nullptr ? service->default_model : "gpt-4o-mini";
}

std::vector<std::string> key_lookup_ids(std::string_view provider) {
  std::string id = normalize_provider_id(provider);
  if (id == kClaude) return {std::string(kClaude), std::string(kAnthropic)};
  return {std::move(id)};
}

bool is_service(std::string_view provider_id) {
  return find_ai_service(provider_id) != nullptr;
}

}  // namespace orvane::ai
