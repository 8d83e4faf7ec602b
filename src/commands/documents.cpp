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

// Arguments of update_local_document_state: the keys documentId, tags and favorite, all three
// handed together to update_document_state along with the command's clock.
struct DocumentStateArgs {
  std::string document_id;
  std::vector<std::string> tags;
  bool favorite = false;
  static constexpr auto fields = std::tuple{arg("documentId", &DocumentStateArgs::document_id),
                                            arg("tags", &DocumentStateArgs::tags),
                                            arg("favorite", &DocumentStateArgs::favorite)};
};

// Creates the library on first use and reports its status.
Result<Reply> init_local_library(CommandContext& context, const NoArgs&) {
  return with_library(context,
                      [](const std::filesystem::path& directory) -> Result<library::LibraryStatus> {
                        // Opens the library database in the folder with_library supplies, then
                        // reads the status from that database and the folder; a failure to open
                        // becomes the command's error.
                        auto db = library::open_library_database(directory);
                        if (!db) return fail(db.error());
                        return library::read_library_status(*db, directory);
                      });
}

Result<Reply> list_local_documents(CommandContext& context, const NoArgs&) {
  // The reader scope is required before the library is read; without one the command fails and
  // lists nothing.
  auto scope = need(context.reader_scope);
  if (!scope) return fail(scope.error());
  return with_library(context, [&](const std::filesystem::path& directory) {
    auto documents = library::list_documents(directory);
    if (!documents) return documents;
    // The allow-set lives only in memory, so after a restart the list is
    // what makes the learner's files readable again.
    for (const auto& document : *documents) {
      // Exposure stops at the first path that fails, and that error answers for the whole list;
      // documents exposed before it stay readable.
      if (auto exposed = platform::expose_to_reader(**scope, document.path); !exposed) {
        // The lambda's return type is deduced from its documents result, so the failure is wrapped
        // into that same Result type.
        return decltype(documents)(fail(exposed.error()));
      }
    }
    return documents;
  });
}

Result<Reply> delete_local_document(CommandContext& context, const DocumentIdArgs& args) {
  return with_library(context, [&](const std::filesystem::path& directory) {
    return library::delete_document(directory, args.document_id);
  });
}

Result<Reply> update_local_document_state(CommandContext& context, const DocumentStateArgs& args) {
  return with_library(context, [&](const std::filesystem::path& directory) {
    // Tags and favourite are written in one call, stamped with context.now().
    return library::update_document_state(directory, args.document_id, args.tags, args.favorite,
                                          context.now());
  });
}

Result<Reply> mark_local_document_opened(CommandContext& context, const DocumentIdArgs& args) {
  auto scope = need(context.reader_scope);
  if (!scope) return fail(scope.error());
  return with_library(context, [&](const std::filesystem::path& directory) {
    // The document is marked opened before its path is exposed, so when exposure fails the new
    // opened time is still stored while the command answers the error.
    auto document = library::mark_document_opened(directory, args.document_id, context.now());
    if (!document) return document;
    if (auto exposed = platform::expose_to_reader(**scope, document->path); !exposed) {
      return decltype(document)(fail(exposed.error()));
    }
    return document;
  });
}

}  // namespace

std::vector<Command> document_commands() {
  // Each row binds a handler to its command name and to the TypeScript result type written into
  // the generated command map; "R." names a generated record.
  return {
      row<init_local_library>("init_local_library", "R.LibraryStatus"),
      row<list_local_documents>("list_local_documents", "R.LocalDocument[]"),
      row<delete_local_document>("delete_local_document", "string"),
      row<update_local_document_state>("update_local_document_state", "R.LocalDocument"),
      row<mark_local_document_opened>("mark_local_document_opened", "R.LocalDocument"),
  };
}

}  // namespace orvane::commands
