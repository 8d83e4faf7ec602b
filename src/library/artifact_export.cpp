#include "library/artifact_export.h"

namespace orvane::library {

std::string artifacts_markdown(const std::vector<LocalStudyArtifact>& artifacts) {
  std::string text = "# Orvane Tutor Study Artifacts\n\n";
  for (const auto& artifact : artifacts) {
    text += "## " + artifact.title + " (" + artifact.kind + ")\n\n";
    text += artifact.body;
    if (!artifact.source_chunk_ids.empty()) {
      text += "\n\nSources: ";
      for (std::size_t i = 0; i < artifact.source_chunk_ids.size(); ++i) {
        if (i > 0) text += ", ";
        text += artifact.source_chunk_ids[i];
      }
    }
    text += "\n\n";
  }
  // The line list ends with the empty line after the last artifact: joined,
  // that is a single final line feed, not two.
  text.pop_back();
  return text;
}

Result<std::string> export_markdown(const std::filesystem::path& directory,
                                    const std::optional<std::string>& document_id) {
  auto artifacts = list_artifacts(directory, document_id, std::nullopt);
  if (!artifacts) return fail(artifacts.error());
  if (artifacts->empty()) return fail(std::string(kNothingToExport));
  return artifacts_markdown(*artifacts);
}

}  // namespace orvane::library
