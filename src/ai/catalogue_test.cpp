/*
 * Table-driven checks of the catalogue. Each case passes a raw name through normalize_provider_id
 * and then passes the result to default_model. A second test fixes the key lookup order for
 * Claude.
 */
#include "ai/catalogue.h"

#include <gtest/gtest.h>

namespace orvane::ai {
namespace {

TEST(ProviderCatalogue, NormalizesIdsAndKnowsDefaultModels) {
  struct Case {
    const char* given;
    const char* id;
    const char* model;
  };
  const Case cases[] = {
      {" Anthropic ", "claude", "claude-sonnet-4-20250514"},
      {"OpenAI", "openai", "gpt-4o-mini"},
      {"ollama", "ollama", "llama3.2:latest"},
      {"\tGEMINI\n", "gemini", "gemini-2.0-flash"},
      {"deepseek", "deepseek", "deepseek-chat"},
      {"OpenRouter", "openrouter", "openai/gpt-4o-mini"},
      // Every occurrence is replaced, also inside other text.
      {"my-anthropic-anthropic", "my-claude-claude", "gpt-4o-mini"},
      // Only ASCII letters are lower-cased.
      {"ÖLLAMA", "Öllama", "gpt-4o-mini"},
      {"local_retrieval", "local_retrieval", "gpt-4o-mini"},
      {"", "", "gpt-4o-mini"},
  };
  for (const auto& c : cases) {
    const std::string id = normalize_provider_id(c.given);
    // Each failure message carries the raw input, so a failing case can be told apart from the
    // others.
    EXPECT_EQ(id, c.id) << c.given;
    // The model is looked up from the normalised id, not the raw text. That is why unknown ids,
    // blank input and "local_retrieval" all expect the fallback model.
    EXPECT_EQ(default_model(id), c.model) << c.given;
  }
}

TEST(ProviderCatalogue, ClaudeKeysMayAlsoSitUnderAnthropic) {
  EXPECT_EQ(key_lookup_ids("claude"), (std::vector<std::string>{"claude", "anthropic"}));
  // The leading space and the capitals show that key_lookup_ids normalises first, so both
  // spellings give "claude" before "anthropic".
  EXPECT_EQ(key_lookup_ids(" ANTHROPIC"), (std::vector<std::string>{"claude", "anthropic"}));
  EXPECT_EQ(key_lookup_ids("OpenAI"), (std::vector<std::string>{"openai"}));
}

}  // namespace
}  // namespace orvane::ai
