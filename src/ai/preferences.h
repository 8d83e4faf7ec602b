// The learner's saved choice of AI service and model, in the library's
// settings ("ai_provider", "ai_model"). The study commands do not read it:
// the page reads it and passes service and model with every request.
#pragma once

#include <filesystem>
#include <string_view>

#include "ai/records.h"
#include "result.h"

namespace orvane::ai {

inline constexpr std::string_view kProviderSetting = "ai_provider";
inline constexpr std::string_view kModelSetting = "ai_model";

// The saved service as stored ("local_retrieval" when absent or blank) and
// the saved model (empty when absent). Errors: the database's text.
Result<AiPreferences> load_ai_preferences(const std::filesystem::path& directory);

// Stores the service id trimmed and lower-cased when it is exactly one of
// the six services and "local_retrieval" otherwise ("anthropic" included:
// the page offers "claude", and an unknown name must not be kept), and the
// model trimmed. Returns what was stored; the first failing write is the
// error.
Result<AiPreferences> save_ai_preferences(const std::filesystem::path& directory,
                                          std::string_view provider, std::string_view model);

}  // namespace orvane::ai
