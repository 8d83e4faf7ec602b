// AI service preferences, keys and the Ollama status.
#include <filesystem>
#include <system_error>

#include "ai/keys.h"
#include "ai/ollama_status.h"
#include "ai/preferences.h"
#include "commands/ai_services.h"
#include "commands/table.h"
#include "library/database.h"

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

// The key commands look for legacy key files in the library directory,
// which need not exist yet.
Result<std::filesystem::path> created_library_directory() {
  auto directory = library::resolve_library_directory();
  if (!directory) return fail(directory.error());
  std::error_code ec;
  std::filesystem::create_directories(*directory, ec);
  if (ec) return fail(ec.message());
  return std::move(*directory);
}

Result<Reply> get_local_ai_preferences(CommandContext&, const NoArgs&) {
  auto directory = library::resolve_library_directory();
  if (!directory) return fail(directory.error());
  auto preferences = ai::load_ai_preferences(*directory);
  if (!preferences) return fail(preferences.error());
  return Reply::of(ai::to_json(*preferences));
}

Result<Reply> save_local_ai_preferences(CommandContext&, const PreferencesArgs& args) {
  auto directory = library::resolve_library_directory();
  if (!directory) return fail(directory.error());
  auto stored = ai::save_ai_preferences(*directory, args.provider, args.model);
  if (!stored) return fail(stored.error());
  return Reply::of(ai::to_json(*stored));
}

Result<Reply> save_local_provider_key(CommandContext& context, const ProviderKeyArgs& args) {
  if (!context.credentials) return fail(std::string(kNotAvailable));
  auto directory = created_library_directory();
  if (!directory) return fail(directory.error());
  auto status =
      ai::save_provider_key(*context.credentials, *directory, args.provider, args.api_key);
  if (!status) return fail(status.error());
  return Reply::of(Json("AI key saved for " + status->provider));
}

Result<Reply> get_local_provider_key_status(CommandContext& context, const ProviderArgs& args) {
  if (!context.credentials) return fail(std::string(kNotAvailable));
  auto directory = created_library_directory();
  if (!directory) return fail(directory.error());
  return Reply::of(
      ai::to_json(ai::provider_key_status(*context.credentials, *directory, args.provider)));
}

Result<Reply> get_ollama_status(CommandContext& context, const NoArgs&) {
  if (!context.http || !context.endpoints) return fail(std::string(kNotAvailable));
  return Reply::of(ai::to_json(ai::get_ollama_status(*context.http, *context.endpoints)));
}

}  // namespace

std::vector<Command> ai_commands() {
  return {
      row<get_local_ai_preferences>("get_local_ai_preferences", "R.AiPreferences"),
      row<save_local_ai_preferences>("save_local_ai_preferences", "R.AiPreferences"),
      row<save_local_provider_key>("save_local_provider_key", "string"),
      row<get_local_provider_key_status>("get_local_provider_key_status", "R.ProviderKeyStatus"),
      row<get_ollama_status>("get_ollama_status", "R.OllamaStatus"),
  };
}

}  // namespace orvane::commands
