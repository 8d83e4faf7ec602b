// The Markdown export of study artifacts: one file, chosen by the learner in
// the save dialog, holding the artifacts in list order.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/artifacts.h"
#include "platform/file_dialogs.h"
#include "result.h"

namespace orvane::library {

inline constexpr std::string_view kExportDefaultName = "orvane-tutor-study-artifacts.md";
inline constexpr std::string_view kNothingToExport = "No saved study artifacts to export.";
inline constexpr std::string_view kNoExportFile = "No export file selected";

// "# Orvane Tutor Study Artifacts", an empty line, then per artifact its
// "## {title} ({kind})" heading, an empty line, the body as stored, an empty
// line and "Sources: a, b" when it cites passages, and an empty line; lines
// joined with line feeds, so the text ends with exactly one.
std::string artifacts_markdown(const std::vector<LocalStudyArtifact>& artifacts);

// Lists the artifacts (of one document, or all), asks for the target with
// the save dialog (not shown when there is nothing to export) and writes the
// file, replacing an earlier one only once the new text is complete on disk.
// Answers the chosen path.
Result<std::filesystem::path> export_artifacts_markdown(
    const std::filesystem::path& directory, const std::optional<std::string>& document_id,
    platform::FileDialogs& dialogs);

}  // namespace orvane::library
