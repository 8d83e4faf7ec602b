// AI service preferences, keys and the Ollama status.
//
// Not built yet: each body answers kNotAvailable until its module lands.
#include "shell/commands/command_bodies.h"

namespace orvane::commands {

Result<Reply> get_local_ai_preferences(CommandContext&, const CommandArgs&) {
  return fail(std::string(kNotAvailable));
}

Result<Reply> save_local_ai_preferences(CommandContext&, const CommandArgs&) {
  return fail(std::string(kNotAvailable));
}

Result<Reply> save_local_provider_key(CommandContext&, const CommandArgs&) {
  return fail(std::string(kNotAvailable));
}

Result<Reply> get_local_provider_key_status(CommandContext&, const CommandArgs&) {
  return fail(std::string(kNotAvailable));
}

Result<Reply> get_ollama_status(CommandContext&, const CommandArgs&) {
  return fail(std::string(kNotAvailable));
}

}  // namespace orvane::commands
