// Ranks passages of one document, or of the whole library, against a
// free-text query.
#include "commands/shared_args.h"
#include "commands/table.h"
#include "retrieval/passages.h"

namespace orvane::commands {
namespace {

Result<Reply> search_local_chunks(CommandContext& context, const SearchArgs& args) {
  return with_library(context, [&](const std::filesystem::path& directory) {
    return retrieval::search_passages(directory, args.document_id, args.query, args.limit);
  });
}

}  // namespace

std::vector<Command> search_commands() {
  return {row<search_local_chunks>("search_local_chunks", "R.ChunkCitation[]")};
}

}  // namespace orvane::commands
