// Commands that list, delete and mark library documents.
#include "library/database.h"
#include "library/documents.h"
#include "platform/reader_scope.h"
#include "shell/commands/command_bodies.h"

namespace orvane::commands {

// Each listed file path is exposed to the reader before its entry is added. The first exposure
// that fails aborts the reply, although paths exposed before it remain exposed.
Result<Reply> list_local_documents(CommandContext& context, const CommandArgs&) {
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

// The confirmation is returned as a JSON string. An id matching no document fails with the
// not-found text.
Result<Reply> delete_local_document(CommandContext&, const CommandArgs& args) {
  auto directory = library::resolve_library_directory();
  if (!directory) return fail(directory.error());
  auto confirmation = library::delete_document(*directory, args.text("documentId"));
  if (!confirmation) return fail(confirmation.error());
  return Reply::of(Json(*confirmation));
}

// Tags arrive as a list and are normalised by update_document_state, and the favourite flag is
// replaced as given. The opening time is not changed.
Result<Reply> update_local_document_state(CommandContext&, const CommandArgs& args) {
  auto directory = library::resolve_library_directory();
  if (!directory) return fail(directory.error());
  auto document = library::update_document_state(*directory, args.text("documentId"),
                                                 args.text_list("tags"), args.boolean("favorite"));
  if (!document) return fail(document.error());
  return Reply::of(library::to_json(*document));
}

// The exposed path is the one stored for the document, read back after the stamp. If exposure
// fails, the new opening time has already been written.
Result<Reply> mark_local_document_opened(CommandContext& context, const CommandArgs& args) {
  auto directory = library::resolve_library_directory();
  if (!directory) return fail(directory.error());
  auto document = library::mark_document_opened(*directory, args.text("documentId"));
  if (!document) return fail(document.error());
  if (auto exposed = platform::expose_to_reader(*context.reader_scope, document->path); !exposed) {
    return fail(exposed.error());
  }
  return Reply::of(library::to_json(*document));
}

}  // namespace orvane::commands
