// What the page and `list_jobs` see of a background job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "record.h"

namespace orvane::jobs {

// A file of a folder import that was not imported, and why.
struct ImportFailure {
  std::string file;    // its path below the chosen folder
  std::string reason;  // the learner-facing reason

  bool operator==(const ImportFailure&) const = default;

  static constexpr std::string_view record_name = "ImportFailure";
  static constexpr auto fields =
      std::tuple{field("file", &ImportFailure::file), field("reason", &ImportFailure::reason)};
};

// What a folder import has done: documents added or read again because
// their file changed, documents already in the library unchanged, and every
// file that failed; while it runs, the file it started last.
struct FolderImportSummary {
  std::string folder;
  std::string current;  // empty once the import has ended
  std::uint32_t imported = 0;
  std::uint32_t skipped = 0;
  std::vector<ImportFailure> failed;

  bool operator==(const FolderImportSummary&) const = default;

  static constexpr std::string_view record_name = "FolderImportSummary";
  static constexpr auto fields = std::tuple{field("folder", &FolderImportSummary::folder),
                                            field("current", &FolderImportSummary::current),
                                            field("imported", &FolderImportSummary::imported),
                                            field("skipped", &FolderImportSummary::skipped),
                                            field("failed", &FolderImportSummary::failed)};
};

struct JobInfo {
  std::string id;
  std::string kind;         // "ocr", "passage_index", "passage_embedding", "folder_import"
  std::string document_id;  // empty for work on no one document (a folder import)
  std::string state;        // "queued", "running", "done", "failed", "cancelled"
  std::uint32_t done = 0;   // units finished, those of earlier runs included
  std::uint32_t total = 0;  // units the job was queued for
  std::string message;      // the progress in words ("Recognising text: page 3 of 12")
  std::string error;        // why it failed, or which units failed; empty otherwise
  bool resumed = false;     // taken up again after the app stopped mid-job
  // A folder import's outcome, once it has ended.
  std::optional<FolderImportSummary> summary;

  bool operator==(const JobInfo&) const = default;

  static constexpr std::string_view record_name = "JobInfo";
  static constexpr auto fields = std::tuple{
      field("id", &JobInfo::id),
      field("kind", &JobInfo::kind,
            R"("ocr" | "passage_index" | "passage_embedding" | "folder_import" | string)"),
      field("document_id", &JobInfo::document_id),
      field("state", &JobInfo::state, R"("queued" | "running" | "done" | "failed" | "cancelled")"),
      field("done", &JobInfo::done),
      field("total", &JobInfo::total),
      field("message", &JobInfo::message),
      field("error", &JobInfo::error),
      field("resumed", &JobInfo::resumed),
      field("summary", &JobInfo::summary)};
};

}  // namespace orvane::jobs
