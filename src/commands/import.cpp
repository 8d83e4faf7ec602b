// Bringing files in: choosing them in the open dialogs, importing a whole
// folder, reading a document's bytes for the reader, parsing a document,
// storing text the page extracted.
#include "ingest/import.h"

#include "commands/shared_args.h"
#include "commands/table.h"
#include "ingest/folder_walk.h"
#include "jobs/folder_import_job.h"
#include "jobs/job_runner.h"
#include "jobs/ocr_job.h"
#include "jobs/passage_embedding_job.h"
#include "library/database.h"
#include "library/formats.h"
#include "platform/file_dialogs.h"
#include "platform/reader_scope.h"

namespace orvane::commands {
namespace {

struct IngestTextArgs {
  std::string document_id;
  std::string text;
  static constexpr auto fields = std::tuple{arg("documentId", &IngestTextArgs::document_id),
                                            arg("text", &IngestTextArgs::text)};
};

const platform::FileFilter& documents_filter() {
  static const platform::FileFilter filter{"Documents", library::dialog_extensions()};
  return filter;
}

// Exposes then registers one chosen file; the file is neither exposed nor
// registered when it is no readable document, and not registered when the
// reader cannot be given it.
Result<ingest::OpenedDocument> expose_and_register(CommandContext& context,
                                                   platform::ReaderScope& scope,
                                                   const std::filesystem::path& path) {
  if (auto usable = ingest::check_picked_file(path); !usable) return fail(usable.error());
  if (!context.library_folder) return fail(context.library_folder.error());
  if (auto exposed = platform::expose_to_reader(scope, path.native()); !exposed) {
    return fail(exposed.error());
  }
  return ingest::register_picked_file(*context.library_folder, path, context.now());
}

Result<Reply> open_local_document(CommandContext& context, const NoArgs&) {
  auto dialogs = need(context.dialogs);
  if (!dialogs) return fail(dialogs.error());
  auto scope = need(context.reader_scope);
  if (!scope) return fail(scope.error());
  auto picked = (*dialogs)->pick_one(documents_filter());
  if (!picked) return fail(picked.error());
  if (!*picked) return fail(errc::kDialogCancelled, "No file selected");
  auto opened = expose_and_register(context, **scope, **picked);
  if (!opened) return fail(opened.error());
  return Reply::of(to_json(*opened));
}

Result<Reply> open_local_documents(CommandContext& context, const NoArgs&) {
  auto dialogs = need(context.dialogs);
  if (!dialogs) return fail(dialogs.error());
  auto scope = need(context.reader_scope);
  if (!scope) return fail(scope.error());
  auto picked = (*dialogs)->pick_many(documents_filter());
  if (!picked) return fail(picked.error());
  if (picked->empty()) return fail(errc::kDialogCancelled, "No files selected");
  // Files handled before a failure stay registered and exposed.
  std::vector<ingest::OpenedDocument> opened;
  for (const auto& path : *picked) {
    auto one = expose_and_register(context, **scope, path);
    if (!one) return fail(one.error());
    opened.push_back(std::move(*one));
  }
  return Reply::of(to_json(std::move(opened)));
}

// Walks the chosen folder here (a quick read of names), then answers the
// import's job at once; the documents are read and stored by the job.
Result<Reply> import_local_folder(CommandContext& context, const NoArgs&) {
  auto dialogs = need(context.dialogs);
  if (!dialogs) return fail(dialogs.error());
  auto runner = need(context.jobs);
  if (!runner) return fail(runner.error());
  auto picked = (*dialogs)->pick_folder();
  if (!picked) return fail(picked.error());
  if (!*picked) return fail(errc::kDialogCancelled, "No folder selected");
  return with_library(
      context, [&](const std::filesystem::path& directory) -> Result<jobs::JobInfo> {
        auto listing = ingest::list_folder_documents(**picked);
        if (!listing) return fail(listing.error());
        const auto count = static_cast<std::uint32_t>(listing->documents.size());
        return (*runner)->launch(
            directory, jobs::make_folder_import_job(**picked, std::move(*listing), {}), count);
      });
}

Result<Reply> read_local_document_bytes(CommandContext& context, const DocumentIdArgs& args) {
  return with_library(context, [&](const std::filesystem::path& directory) -> Result<Reply> {
    auto bytes = ingest::read_document_bytes(directory, args.document_id);
    if (!bytes) return fail(bytes.error());
    return Reply::of_bytes(std::move(*bytes));
  });
}

// Scanned pages without recognised text are queued for recognition, and
// with semantic search on, the new passages for their vectors; the parse
// answers at once with the pages it has.
Result<Reply> parse_local_document(CommandContext& context, const DocumentIdArgs& args) {
  return with_library(context, [&](const std::filesystem::path& directory) {
    std::optional<ingest::ParseOutcome> outcome;
    auto parsed = ingest::guard_parse([&]() -> Result<library::ParsedDocument> {
      auto done = ingest::parse_document(directory, args.document_id);
      if (!done) return fail(done.error());
      outcome = std::move(*done);
      return outcome->parsed;
    });
    if (!parsed) return parsed;
    if (context.jobs != nullptr && !outcome->unrecognised_pages.empty()) {
      auto queued = context.jobs->enqueue({directory, args.document_id}, jobs::kOcrJob,
                                          outcome->unrecognised_pages);
      if (!queued) {
        parsed->diagnostics.push_back({"warning", "recognition_not_queued", queued.error()});
      }
    }
    if (context.jobs != nullptr) (void)jobs::queue_passage_embedding(*context.jobs, directory);
    return parsed;
  });
}

// No guard here: the text arrives already extracted, so nothing outside our
// own code runs on it.
Result<Reply> ingest_local_document_text(CommandContext& context, const IngestTextArgs& args) {
  return with_library(context, [&](const std::filesystem::path& directory) {
    auto ingested = ingest::ingest_document_text(directory, args.document_id, args.text);
    if (ingested && context.jobs != nullptr) {
      (void)jobs::queue_passage_embedding(*context.jobs, directory);
    }
    return ingested;
  });
}

}  // namespace

std::vector<Command> import_commands() {
  return {
      row<open_local_document>("open_local_document", "R.OpenedDocument"),
      row<open_local_documents>("open_local_documents", "R.OpenedDocument[]"),
      row<import_local_folder>("import_local_folder", "R.JobInfo"),
      row<read_local_document_bytes>("read_local_document_bytes", "ArrayBuffer"),
      row<parse_local_document>("parse_local_document", "R.ParsedDocument"),
      row<ingest_local_document_text>("ingest_local_document_text", "R.ParsedDocument"),
  };
}

}  // namespace orvane::commands
