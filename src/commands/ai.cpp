// AI service preferences, keys and the Ollama status.
//
// Not built yet: each body answers kNotAvailable until the gateway lands.
#include "commands/table.h"

namespace orvane::commands {
namespace {

struct PreferencesArgs {
  std::string provider;
  std::string model;
  static constexpr auto fields = std::tuple{arg("provider", &PreferencesArgs::provider),
                                            arg("model", &PreferencesArgs::model)};
};

struct ProviderKeyArgs {
  std::string provider;
  std::string api_key;
  static constexpr auto fields = std::tuple{arg("provider", &ProviderKeyArgs::provider),
                                            arg("apiKey", &ProviderKeyArgs::api_key)};
};

struct ProviderArgs {
  std::string provider;
  static constexpr auto fields = std::tuple{arg("provider", &ProviderArgs::provider)};
};

Result<Reply> get_local_ai_preferences(CommandContext&, const NoArgs&) {
  return fail(std::string(kNotAvailable));
}

Result<Reply> save_local_ai_preferences(CommandContext&, const PreferencesArgs&) {
  return fail(std::string(kNotAvailable));
}

Result<Reply> save_local_provider_key(CommandContext&, const ProviderKeyArgs&) {
  return fail(std::string(kNotAvailable));
}

Result<Reply> get_local_provider_key_status(CommandContext&, const ProviderArgs&) {
  return fail(std::string(kNotAvailable));
}

Result<Reply> get_ollama_status(CommandContext&, const NoArgs&) {
  return fail(std::string(kNotAvailable));
}

}  // namespace

std::vector<Command> ai_commands() {
  return {
      row<get_local_ai_preferences>("get_local_ai_preferences", "R.AiPreferences"),
      row<save_local_ai_preferences>("save_local_ai_preferences", "R.AiPreferences"),
      row<save_local_provider_key>("save_local_provider_key", "R.ProviderKeyStatus"),
      row<get_local_provider_key_status>("get_local_provider_key_status", "R.ProviderKeyStatus"),
      row<get_ollama_status>("get_ollama_status", "R.OllamaStatus"),
  };
}

}  // namespace orvane::commands
