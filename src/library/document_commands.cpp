// Commands that list, delete and mark library documents.
//
// Not built yet: each body answers kNotAvailable until its module lands.
#include "shell/commands/command_bodies.h"

namespace orvane::commands {

Result<Reply> list_local_documents(CommandContext&, const CommandArgs&) {
  return fail(std::string(kNotAvailable));
}

Result<Reply> delete_local_document(CommandContext&, const CommandArgs&) {
  return fail(std::string(kNotAvailable));
}

Result<Reply> update_local_document_state(CommandContext&, const CommandArgs&) {
  return fail(std::string(kNotAvailable));
}

Result<Reply> mark_local_document_opened(CommandContext&, const CommandArgs&) {
  return fail(std::string(kNotAvailable));
}

}  // namespace orvane::commands
