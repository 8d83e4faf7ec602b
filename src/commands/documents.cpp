// The library and its documents: status, listing, deleting, tags and
// favourite, marking a document opened.
#include "library/documents.h"

#include "commands/shared_args.h"
#include "commands/table.h"
#include "library/database.h"
#include "library/library_status.h"
#include "platform/reader_scope.h"

namespace orvane::commands {
namespace {

struct DocumentStateArgs {
  std::string document_id;
  std::vector<std::string> tags;
  bool favorite = false;
  static constexpr auto fields = std::tuple{arg("documentId", &DocumentStateArgs::document_id),
                                            arg("tags", &DocumentStateArgs::tags),
                                            arg("favorite", &DocumentStateArgs::favorite)};
};

// Creates the library on first use and reports its status.
Result<Reply> init_local_library(CommandContext&, const NoArgs&) {
  auto directory = library::resolve_library_directory();
  if (!directory) return fail(directory.error());
  auto db = library::open_library_database(*directory);
  if (!db) return fail(db.error());
  auto status = library::read_library_status(*db, *directory);
  if (!status) return fail(status.error());
  return Reply::of(library::to_json(*status));
}

Result<Reply> list_local_documents(CommandContext& context, const NoArgs&) {
  auto directory = library::resolve_library_directory();
  if (!directory) return fail(directory.error());
  auto documents = library::list_documents(*directory);
  if (!documents) return fail(documents.error());
  // The allow-set lives only in memory, so after a restart the list is what
  // makes the learner's files readable again.
  Json list = Json::array();
  for (const auto& document : *documents) {
    if (auto exposed = platform::expose_to_reader(*context.reader_scope, document.path); !exposed) {
      return fail(exposed.error());
    }
    list.push_back(library::to_json(document));
  }
  return Reply::of(std::move(list));
}

Result<Reply> delete_local_document(CommandContext&, const DocumentIdArgs& args) {
  auto directory = library::resolve_library_directory();
  if (!directory) return fail(directory.error());
  auto confirmation = library::delete_document(*directory, args.document_id);
  if (!confirmation) return fail(confirmation.error());
  return Reply::of(Json(*confirmation));
}

Result<Reply> update_local_document_state(CommandContext&, const DocumentStateArgs& args) {
  auto directory = library::resolve_library_directory();
  if (!directory) return fail(directory.error());
  auto document =
      library::update_document_state(*directory, args.document_id, args.tags, args.favorite);
  if (!document) return fail(document.error());
  return Reply::of(library::to_json(*document));
}

Result<Reply> mark_local_document_opened(CommandContext& context, const DocumentIdArgs& args) {
  auto directory = library::resolve_library_directory();
  if (!directory) return fail(directory.error());
  auto document = library::mark_document_opened(*directory, args.document_id);
  if (!document) return fail(document.error());
  if (auto exposed = platform::expose_to_reader(*context.reader_scope, document->path); !exposed) {
    return fail(exposed.error());
  }
  return Reply::of(library::to_json(*document));
}

}  // namespace

std::vector<Command> document_commands() {
  return {
      row<init_local_library>("init_local_library", "R.LibraryStatus"),
      row<list_local_documents>("list_local_documents", "R.LocalDocument[]"),
      row<delete_local_document>("delete_local_document", "string"),
      row<update_local_document_state>("update_local_document_state", "R.LocalDocument"),
      row<mark_local_document_opened>("mark_local_document_opened", "R.LocalDocument"),
  };
}

}  // namespace orvane::commands
