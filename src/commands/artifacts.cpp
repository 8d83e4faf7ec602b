// Study artifacts: save, list, edit, delete, and export to Markdown.
//
// Not built yet: each body answers kNotAvailable until artifacts land.
#include "commands/table.h"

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

Result<Reply> save_local_study_artifact(CommandContext&, const SaveArtifactArgs&) {
  return fail(std::string(kNotAvailable));
}

Result<Reply> list_local_study_artifacts(CommandContext&, const ListArtifactsArgs&) {
  return fail(std::string(kNotAvailable));
}

Result<Reply> update_local_study_artifact(CommandContext&, const UpdateArtifactArgs&) {
  return fail(std::string(kNotAvailable));
}

Result<Reply> delete_local_study_artifact(CommandContext&, const ArtifactIdArgs&) {
  return fail(std::string(kNotAvailable));
}

Result<Reply> export_local_study_artifacts_markdown(CommandContext&, const ExportArgs&) {
  return fail(std::string(kNotAvailable));
}

}  // namespace

std::vector<Command> artifact_commands() {
  return {
      row<save_local_study_artifact>("save_local_study_artifact", "R.LocalStudyArtifact"),
      row<list_local_study_artifacts>("list_local_study_artifacts", "R.LocalStudyArtifact[]"),
      row<update_local_study_artifact>("update_local_study_artifact", "R.LocalStudyArtifact"),
      row<delete_local_study_artifact>("delete_local_study_artifact", "string"),
      row<export_local_study_artifacts_markdown>("export_local_study_artifacts_markdown",
                                                 "string"),
  };
}

}  // namespace orvane::commands
