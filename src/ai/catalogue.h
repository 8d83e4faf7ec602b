// The AI services the program knows: their ids, their default models and the
// ids a service's key may be stored under. Pure functions of their input.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane::ai {

inline constexpr std::string_view kOpenAi = "openai";
inline constexpr std::string_view kClaude = "claude";
inline constexpr std::string_view kAnthropic = "anthropic";  // accepted for "claude"
inline constexpr std::string_view kGemini = "gemini";
inline constexpr std::string_view kDeepSeek = "deepseek";
inline constexpr std::string_view kOpenRouter = "openrouter";
inline constexpr std::string_view kOllama = "ollama";
inline constexpr std::string_view kLocalRetrieval = "local_retrieval";  // no service at all

// Trimmed, ASCII letters lower-cased, every "anthropic" replaced by "claude".
std::string normalize_provider_id(std::string_view provider);

// The model a service uses when none is chosen; "gpt-4o-mini" for an id that
// is not a service.
std::string_view default_model(std::string_view provider_id);

// Where a provider's key may be stored, in lookup order: "claude" also looks
// under "anthropic", where a key from an earlier layout may sit.
std::vector<std::string> key_lookup_ids(std::string_view provider);

// One of the six services (not "local_retrieval").
bool is_service(std::string_view provider_id);

}  // namespace orvane::ai
