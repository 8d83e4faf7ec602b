// search_local_chunks: ranks passages of one document, or of the whole
// library, against a free-text query.
#include "library/database.h"
#include "retrieval/passages.h"
#include "shell/commands/command_bodies.h"

namespace orvane::commands {

Result<Reply> search_local_chunks(CommandContext&, const CommandArgs& args) {
  auto directory = library::resolve_library_directory();
  if (!directory) return fail(directory.error());
  auto passages = retrieval::search_passages(*directory, args.optional_text("documentId"),
                                             args.text("query"), args.optional_u64("limit"));
  if (!passages) return fail(passages.error());
  return Reply::of(retrieval::to_json(*passages));
}

}  // namespace orvane::commands
