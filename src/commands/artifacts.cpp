// Study artifacts: save, list, edit, delete, and export to Markdown.
#include "library/artifacts.h"

#include "commands/table.h"
#include "library/artifact_export.h"
#include "platform/file_dialogs.h"
#include "platform/replace_file.h"

namespace orvane::commands {
namespace {

// documentId may be null, which leaves the artifact unattached to any document. sourceChunkIds is
// a required list, which may be empty.
struct SaveArtifactArgs {
  std::optional<std::string> document_id;
  std::string kind;
  std::string title;
  std::string body;
  std::vector<std::string> source_chunk_ids;
  static constexpr auto fields = std::tuple{
      arg("documentId", &SaveArtifactArgs::document_id), arg("kind", &SaveArtifactArgs::kind),
      arg("title", &SaveArtifactArgs::title), arg("body", &SaveArtifactArgs::body),
      arg("sourceChunkIds", &SaveArtifactArgs::source_chunk_ids)};
};

// Both filters may be null or left out. They reach library::list_artifacts as empty optionals.
struct ListArtifactsArgs {
  std::optional<std::string> document_id;
  std::optional<std::string> kind;
  static constexpr auto fields = std::tuple{arg("documentId", &ListArtifactsArgs::document_id),
                                            arg("kind", &ListArtifactsArgs::kind)};
};

// Every field is required, so an update always sends kind, title and body together, never just one
// of them.
struct UpdateArtifactArgs {
  std::string artifact_id;
  std::string kind;
  std::string title;
  std::string body;
  static constexpr auto fields = std::tuple{
      arg("artifactId", &UpdateArtifactArgs::artifact_id), arg("kind", &UpdateArtifactArgs::kind),
      arg("title", &UpdateArtifactArgs::title), arg("body", &UpdateArtifactArgs::body)};
};

struct ArtifactIdArgs {
  std::string artifact_id;
  static constexpr auto fields = std::tuple{arg("artifactId", &ArtifactIdArgs::artifact_id)};
};

struct ExportArgs {
  std::optional<std::string> document_id;
  static constexpr auto fields = std::tuple{arg("documentId", &ExportArgs::document_id)};
};

// Stamps the artifact with context.now(), which is the system clock unless the transport or a test
// set another, in milliseconds.
Result<Reply> save_local_study_artifact(CommandContext& context, const SaveArtifactArgs& args) {
  return with_library(context, [&](const std::filesystem::path& directory) {
    return library::save_artifact(directory, args.document_id, args.kind, args.title, args.body,
                                  args.source_chunk_ids, context.now());
  });
}

Result<Reply> list_local_study_artifacts(CommandContext& context, const ListArtifactsArgs& args) {
  return with_library(context, [&](const std::filesystem::path& directory) {
    return library::list_artifacts(directory, args.document_id, args.kind);
  });
}

// The update reads the clock again for its own stamp, separate from the stamp taken at save.
Result<Reply> update_local_study_artifact(CommandContext& context, const UpdateArtifactArgs& args) {
  return with_library(context, [&](const std::filesystem::path& directory) {
    return library::update_artifact(directory, args.artifact_id, args.kind, args.title, args.body,
                                    context.now());
  });
}

// On success the reply echoes the deleted id, not the artifact.
Result<Reply> delete_local_study_artifact(CommandContext& context, const ArtifactIdArgs& args) {
  return with_library(context, [&](const std::filesystem::path& directory) -> Result<std::string> {
    if (auto deleted = library::delete_artifact(directory, args.artifact_id); !deleted) {
      return fail(deleted.error());
    }
    return args.artifact_id;
  });
}

// The Markdown is made before the save dialog opens, so the learner is not
// asked for a file when there is nothing to export; an earlier file is
// replaced only once the new text is complete on disk.
Result<Reply> export_local_study_artifacts_markdown(CommandContext& context,
                                                    const ExportArgs& args) {
  // A transport without dialogs fails here, before the library folder is even checked.
  auto dialogs = need(context.dialogs);
  if (!dialogs) return fail(dialogs.error());
  return with_library(context, [&](const std::filesystem::path& directory) -> Result<std::string> {
    // A Markdown error ends the command here, so no dialog is ever shown for it.
    auto markdown = library::export_markdown(directory, args.document_id);
    if (!markdown) return fail(markdown.error());
    // save_as gives one of three outcomes: an error, an empty optional when no file was chosen
    // (answered with kNoExportFile), or the chosen path.
    auto chosen = (*dialogs)->save_as(std::string(library::kExportDefaultName));
    if (!chosen) return fail(chosen.error());
    if (!*chosen) return fail(std::string(library::kNoExportFile));
    // A failed write answers with its error text instead of a path.
    if (auto written = platform::replace_file(**chosen, *markdown); !written) {
      return fail(written.error());
    }
    // The reply is the chosen file's path as text.
    return (*chosen)->string();
  });
}

}  // namespace

// Save, list and update answer with artifact records; delete and export answer with text (the id
// and the file path).
std::vector<Command> artifact_commands() {
  return {
      row<save_local_study_artifact>("save_local_study_artifact", "R.LocalStudyArtifact"),
      row<list_local_study_artifacts>("list_local_study_artifacts", "R.LocalStudyArtifact[]"),
      row<update_local_study_artifact>("update_local_study_artifact", "R.LocalStudyArtifact"),
      row<delete_local_study_artifact>("delete_local_study_artifact", "string"),
      row<export_local_study_artifacts_markdown>("export_local_study_artifacts_markdown", "string"),
  };
}

}  // namespace orvane::commands
