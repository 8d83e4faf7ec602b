// Sign-in token, device identifier and external links.
//
// Not built yet: each body answers kNotAvailable until its module lands.
#include "shell/commands/command_bodies.h"

namespace orvane::commands {

Result<Reply> get_or_create_device_id(CommandContext&, const CommandArgs&) {
  return fail(std::string(kNotAvailable));
}

Result<Reply> get_auth_token(CommandContext&, const CommandArgs&) {
  return fail(std::string(kNotAvailable));
}

Result<Reply> save_auth_token(CommandContext&, const CommandArgs&) {
  return fail(std::string(kNotAvailable));
}

Result<Reply> open_external_url(CommandContext&, const CommandArgs&) {
  return fail(std::string(kNotAvailable));
}

}  // namespace orvane::commands
