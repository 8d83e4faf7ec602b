// The library's record of background jobs (table local_jobs), so that a job
// the app did not finish is taken up again on the next start, and another
// process can see and cancel it.
//
// Every function opens its own connection to the library in `directory` and
// drops it before returning, so any thread may call them; each write is one
// short statement.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/job_records.h"
#include "result.h"

namespace orvane::jobs {

struct StoredJob {
  JobInfo info;
  std::vector<std::uint32_t> units;
};

// Replaces any earlier job of the same document and kind with this one.
// False when the document is gone (nothing is written).
Result<bool> insert_job(const std::filesystem::path& directory, const StoredJob& job,
                        std::int64_t now_seconds);

// Records progress or a new state. With only_active, a job that is no
// longer queued or running (cancelled from elsewhere, or its document
// deleted) is left alone: the answer is then false.
Result<bool> update_job(const std::filesystem::path& directory, const JobInfo& info,
                        bool only_active, std::int64_t now_seconds);

// Jobs still queued or running, oldest first.
Result<std::vector<StoredJob>> unfinished_jobs(const std::filesystem::path& directory);

// Every job on record, newest first.
Result<std::vector<JobInfo>> list_stored_jobs(const std::filesystem::path& directory);

// Marks a queued or running job cancelled; false when there is none by
// that id.
Result<bool> cancel_stored_job(const std::filesystem::path& directory, std::string_view id,
                               std::int64_t now_seconds);

}  // namespace orvane::jobs
