// A document's stored sections and passages, as the reader's extracted view
// shows them.
#include "library/content.h"

#include "commands/shared_args.h"
#include "commands/table.h"
#include "library/database.h"

namespace orvane::commands {
namespace {

Result<Reply> get_local_document_content(CommandContext& context, const DocumentIdArgs& args) {
  return with_library(
      context, [&](const std::filesystem::path& directory) -> Result<library::ParsedDocument> {
        auto db = library::open_library_database(directory);
        if (!db) return fail(db.error());
        return library::load_parsed_document(*db, args.document_id);
      });
}

}  // namespace

std::vector<Command> content_commands() {
  return {row<get_local_document_content>("get_local_document_content", "R.ParsedDocument")};
}

}  // namespace orvane::commands
