// Import commands: choosing files, reading their bytes, parsing them.
//
// Not built yet: each body answers kNotAvailable until its module lands.
#include "shell/commands/command_bodies.h"

namespace orvane::commands {

Result<Reply> open_local_document(CommandContext&, const CommandArgs&) {
  return fail(std::string(kNotAvailable));
}

Result<Reply> open_local_documents(CommandContext&, const CommandArgs&) {
  return fail(std::string(kNotAvailable));
}

Result<Reply> read_local_document_bytes(CommandContext&, const CommandArgs&) {
  return fail(std::string(kNotAvailable));
}

Result<Reply> parse_local_document(CommandContext&, const CommandArgs&) {
  return fail(std::string(kNotAvailable));
}

Result<Reply> ingest_local_document_text(CommandContext&, const CommandArgs&) {
  return fail(std::string(kNotAvailable));
}

}  // namespace orvane::commands
