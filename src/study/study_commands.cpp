// The five study actions.
//
// Not built yet: each body answers kNotAvailable until its module lands.
#include "shell/commands/command_bodies.h"

namespace orvane::commands {

Result<Reply> local_document_chat(CommandContext&, const CommandArgs&) {
  return fail(std::string(kNotAvailable));
}

Result<Reply> local_document_summarize(CommandContext&, const CommandArgs&) {
  return fail(std::string(kNotAvailable));
}

Result<Reply> local_document_explain_selection(CommandContext&, const CommandArgs&) {
  return fail(std::string(kNotAvailable));
}

Result<Reply> local_document_translate_selection(CommandContext&, const CommandArgs&) {
  return fail(std::string(kNotAvailable));
}

Result<Reply> local_document_generate_quiz(CommandContext&, const CommandArgs&) {
  return fail(std::string(kNotAvailable));
}

}  // namespace orvane::commands
