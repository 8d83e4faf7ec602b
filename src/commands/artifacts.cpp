// Study artifacts: save, list, edit, delete, and export to Markdown.
#include "library/artifacts.h"

#include "commands/table.h"
#include "library/artifact_export.h"
#include "library/database.h"

namespace orvane::commands {
namespace {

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

struct ListArtifactsArgs {
  std::optional<std::string> document_id;
  std::optional<std::string> kind;
  static constexpr auto fields = std::tuple{arg("documentId", &ListArtifactsArgs::document_id),
                                            arg("kind", &ListArtifactsArgs::kind)};
};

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

Result<Reply> save_local_study_artifact(CommandContext&, const SaveArtifactArgs& args) {
  auto directory = library::resolve_library_directory();
  if (!directory) return fail(directory.error());
  auto saved = library::save_artifact(*directory, args.document_id, args.kind, args.title,
                                      args.body, args.source_chunk_ids);
  if (!saved) return fail(saved.error());
  return Reply::of(library::to_json(*saved));
}

Result<Reply> list_local_study_artifacts(CommandContext&, const ListArtifactsArgs& args) {
  auto directory = library::resolve_library_directory();
  if (!directory) return fail(directory.error());
  auto artifacts = library::list_artifacts(*directory, args.document_id, args.kind);
  if (!artifacts) return fail(artifacts.error());
  Json list = Json::array();
  for (const auto& artifact : *artifacts) list.push_back(library::to_json(artifact));
  return Reply::of(std::move(list));
}

Result<Reply> update_local_study_artifact(CommandContext&, const UpdateArtifactArgs& args) {
  auto directory = library::resolve_library_directory();
  if (!directory) return fail(directory.error());
  auto updated =
      library::update_artifact(*directory, args.artifact_id, args.kind, args.title, args.body);
  if (!updated) return fail(updated.error());
  return Reply::of(library::to_json(*updated));
}

Result<Reply> delete_local_study_artifact(CommandContext&, const ArtifactIdArgs& args) {
  auto directory = library::resolve_library_directory();
  if (!directory) return fail(directory.error());
  if (auto deleted = library::delete_artifact(*directory, args.artifact_id); !deleted) {
    return fail(deleted.error());
  }
  return Reply::of(Json(args.artifact_id));
}

Result<Reply> export_local_study_artifacts_markdown(CommandContext& context,
                                                    const ExportArgs& args) {
  if (context.dialogs == nullptr) return fail(std::string(kNotAvailable));
  auto directory = library::resolve_library_directory();
  if (!directory) return fail(directory.error());
  auto path = library::export_artifacts_markdown(*directory, args.document_id, *context.dialogs);
  if (!path) return fail(path.error());
  return Reply::of(Json(path->string()));
}

}  // namespace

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
