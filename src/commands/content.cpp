// A document's stored sections and passages, as the reader's extracted view
// shows them, and the recognised words the reader lays over a scanned page.
#include "library/content.h"

#include <limits>

#include "commands/shared_args.h"
#include "commands/table.h"
#include "library/database.h"
#include "library/recognised_pages.h"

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

struct PageWordsArgs {
  std::string document_id;
  std::uint64_t page = 0;
  static constexpr auto fields =
      std::tuple{arg("documentId", &PageWordsArgs::document_id), arg("page", &PageWordsArgs::page)};
};

Result<Reply> get_recognised_page_words(CommandContext& context, const PageWordsArgs& args) {
  return with_library(
      context, [&](const std::filesystem::path& directory) -> Result<library::RecognisedPageWords> {
        auto db = library::open_library_database(directory);
        if (!db) return fail(db.error());
        // Pages are numbered from 1 and a PDF has far fewer than 2^32; a
        // larger number names no page.
        if (args.page > std::numeric_limits<std::uint32_t>::max()) {
          return library::RecognisedPageWords{};
        }
        return library::load_recognised_page_words(*db, args.document_id,
                                                   static_cast<std::uint32_t>(args.page));
      });
}

// Every recognised page's text, by page: for a long scan one answer instead
// of one call per page.
Result<Reply> get_recognised_page_texts(CommandContext& context, const DocumentIdArgs& args) {
  return with_library(context,
                      [&](const std::filesystem::path& directory)
                          -> Result<std::vector<library::RecognisedPageText>> {
                        auto db = library::open_library_database(directory);
                        if (!db) return fail(db.error());
                        auto pages = library::load_recognised_pages(*db, args.document_id);
                        if (!pages) return fail(pages.error());
                        std::vector<library::RecognisedPageText> texts;
                        texts.reserve(pages->size());
                        for (auto& [page, recognised] : *pages) {
                          texts.push_back({.page = page, .text = std::move(recognised.text)});
                        }
                        return texts;
                      });
}

}  // namespace

std::vector<Command> content_commands() {
  return {
      row<get_local_document_content>("get_local_document_content", "R.ParsedDocument"),
      row<get_recognised_page_words>("get_recognised_page_words", "R.RecognisedPageWords"),
      row<get_recognised_page_texts>("get_recognised_page_texts", "R.RecognisedPageText[]"),
  };
}

}  // namespace orvane::commands
