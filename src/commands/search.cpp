// Ranks passages of one document, or of the whole library, against a
// free-text query.
#include "commands/table.h"
#include "library/database.h"
#include "retrieval/passages.h"

namespace orvane::commands {
namespace {

struct SearchArgs {
  std::optional<std::string> document_id;
  std::string query;
  std::optional<std::uint64_t> limit;
  static constexpr auto fields =
      std::tuple{arg("documentId", &SearchArgs::document_id), arg("query", &SearchArgs::query),
                 arg("limit", &SearchArgs::limit)};
};

Result<Reply> search_local_chunks(CommandContext&, const SearchArgs& args) {
  auto directory = library::resolve_library_directory();
  if (!directory) return fail(directory.error());
  auto passages = retrieval::search_passages(*directory, args.document_id, args.query, args.limit);
  if (!passages) return fail(passages.error());
  return Reply::of(retrieval::to_json(*passages));
}

}  // namespace

std::vector<Command> search_commands() {
  return {row<search_local_chunks>("search_local_chunks", "R.ChunkCitation[]")};
}

}  // namespace orvane::commands
