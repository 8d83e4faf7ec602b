// AI service preferences, keys and the Ollama status.
#include <filesystem>
#include <system_error>

#include "ai/keys.h"
#include "ai/ollama_status.h"
#include "ai/preferences.h"
#include "commands/ai_services.h"
#include "commands/table.h"

namespace orvane::commands {
namespace {

// Both keys are required texts. Checking their values is left to ai::save_ai_preferences.
struct PreferencesArgs {
  std::string provider;
  std::string model;
  static constexpr auto fields = std::tuple{arg("provider", &PreferencesArgs::provider),
                                            arg("model", &PreferencesArgs::model)};
};

// The page must send the key as "apiKey"; the decoder matches the key string, not the member's
// name.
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

// The key commands look for legacy key files in the library folder, which
// need not exist yet.
Result<std::filesystem::path> created_library_folder(const CommandContext& context) {
  // An unresolved folder stops here with the folder's own error text.
  if (!context.library_folder) return fail(context.library_folder.error());
  std::error_code ec;
  // create_directories reports through ec instead of throwing. A folder that already exists is not
  // an error, and any failure becomes its message text.
  std::filesystem::create_directories(*context.library_folder, ec);
  if (ec) return fail(ec.message());
  return *context.library_folder;
}

// with_library answers with to_json of the loaded preferences when to_json exists for that type,
// otherwise with the plain value as JSON.
Result<Reply> get_local_ai_preferences(CommandContext& context, const NoArgs&) {
  return with_library(context, [](const std::filesystem::path& directory) {
    return ai::load_ai_preferences(directory);
  });
}

Result<Reply> save_local_ai_preferences(CommandContext& context, const PreferencesArgs& args) {
  return with_library(context, [&](const std::filesystem::path& directory) {
    return ai::save_ai_preferences(directory, args.provider, args.model);
  });
}

// Unlike the preference commands, this one needs credentials and a created folder. The reply takes
// the provider name from the returned status, not from the argument.
Result<Reply> save_local_provider_key(CommandContext& context, const ProviderKeyArgs& args) {
  auto credentials = need(context.credentials);
  if (!credentials) return fail(credentials.error());
  auto directory = created_library_folder(context);
  if (!directory) return fail(directory.error());
  auto status = ai::save_provider_key(**credentials, *directory, args.provider, args.api_key);
  if (!status) return fail(status.error());
  return Reply::of(Json("AI key saved for " + status->provider));
}

// Has the same preconditions as saving a key. The status goes straight to JSON, with no error
// check of its own in this body.
Result<Reply> get_local_provider_key_status(CommandContext& context, const ProviderArgs& args) {
  auto credentials = need(context.credentials);
  if (!credentials) return fail(credentials.error());
  auto directory = created_library_folder(context);
  if (!directory) return fail(directory.error());
  return Reply::of(to_json(ai::provider_key_status(**credentials, *directory, args.provider)));
}

// Needs both the HTTP client and the service endpoints; if either is missing, the call answers
// with the not-available text before any request.
Result<Reply> get_ollama_status(CommandContext& context, const NoArgs&) {
  auto http = need(context.http);
  if (!http) return fail(http.error());
  auto endpoints = need(context.endpoints);
  if (!endpoints) return fail(endpoints.error());
  return Reply::of(to_json(ai::get_ollama_status(**http, **endpoints)));
}

}  // namespace

// Result types that begin with "R." name record types of the page's records file.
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
