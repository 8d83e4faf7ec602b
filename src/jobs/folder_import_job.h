// The job kind "folder_import": every document found below a folder, one
// file per unit. Files are read and split side by side on the shared
// workers (the slow part); one writer thread of the job stores them, as
// many as have arrived in one transaction. A file already in the library
// as it is counts as skipped; one that fails is listed with its reason and
// the rest go on. The job ends with one summary (JobInfo::summary), final
// once finish() has let the writer store the last file. A cancelled import
// stores no file after the cancel; what it stored before stays.
#pragma once

#include <filesystem>
#include <memory>

#include "ingest/folder_walk.h"
#include "jobs/job_runner.h"

namespace orvane::jobs {

inline constexpr std::string_view kFolderImportJob = "folder_import";

// folder as the learner chose it (shown in the summary); listing its walk,
// whose problems are failures from the start. now gives milliseconds since
// 1970 for the documents' creation times.
std::unique_ptr<JobKind> make_folder_import_job(const std::filesystem::path& folder,
                                                ingest::FolderListing listing,
                                                std::function<std::int64_t()> now);

// The summary in words, for `call` and logs: "Imported 3, skipped 1 (already
// in the library), failed 1: notes/a.pdf: …".
std::string summary_text(const FolderImportSummary& summary);

}  // namespace orvane::jobs
