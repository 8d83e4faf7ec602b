// The Markdown export of study artifacts: one text holding the artifacts in
// list order (the command that exports asks where to write it).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/artifacts.h"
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

// The Markdown of the artifacts of one document, or of all; fails with
// kNothingToExport when there are none.
Result<std::string> export_markdown(const std::filesystem::path& directory,
                                    const std::optional<std::string>& document_id);

}  // namespace orvane::library
