// A document's stored sections and passages, as the reader's extracted view
// shows them.
#include "library/content.h"

#include "commands/shared_args.h"
#include "commands/table.h"
#include "library/database.h"

namespace orvane::commands {
namespace {

Result<Reply> get_local_document_content(CommandContext&, const DocumentIdArgs& args) {
  auto directory = library::resolve_library_directory();
  if (!directory) return fail(directory.error());
  auto db = library::open_library_database(*directory);
  if (!db) return fail(db.error());
  auto parsed = library::load_parsed_document(*db, args.document_id);
  if (!parsed) return fail(parsed.error());
  return Reply::of(library::to_json(std::move(*parsed)));
}

}  // namespace

std::vector<Command> content_commands() {
  return {row<get_local_document_content>("get_local_document_content", "R.ParsedDocument")};
}

}  // namespace orvane::commands
