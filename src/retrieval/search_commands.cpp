// Passage search over the library.
//
// Not built yet: each body answers kNotAvailable until its module lands.
#include "shell/commands/command_bodies.h"

namespace orvane::commands {

Result<Reply> search_local_chunks(CommandContext&, const CommandArgs&) {
  return fail(std::string(kNotAvailable));
}

}  // namespace orvane::commands
