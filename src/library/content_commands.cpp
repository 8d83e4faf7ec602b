// get_local_document_content: a document with its stored sections and
// passages, as the reader's extracted view shows it.
#include "library/content.h"
#include "library/database.h"
#include "shell/commands/command_bodies.h"

namespace orvane::commands {

Result<Reply> get_local_document_content(CommandContext&, const CommandArgs& args) {
  auto directory = library::resolve_library_directory();
  if (!directory) return fail(directory.error());
  auto db = library::open_library_database(*directory);
  if (!db) return fail(db.error());
  auto parsed = library::load_parsed_document(*db, args.text("documentId"));
  if (!parsed) return fail(parsed.error());
  return Reply::of(library::to_json(std::move(*parsed)));
}

}  // namespace orvane::commands
