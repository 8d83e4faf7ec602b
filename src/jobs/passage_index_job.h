// The job kind "passage_index": prepares for search a document that was
// stored before the search structures existed (a library from an older
// build): adds it to the relevance index and writes the keyword-count
// ranking's lower-cased copies of its passages, whichever it lacks. One
// unit, the whole document, in one transaction, so a job cut short leaves
// the document either prepared or as it was; until it is, searches that
// include it read its passages as before (classic ranking, lower-casing at
// search time).
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "jobs/job_runner.h"

namespace orvane::jobs {

inline constexpr std::string_view kPassageIndexJob = "passage_index";

std::unique_ptr<JobKind> make_passage_index_job_kind();

// Queues the job for every document of the library that has passages but is
// not in the index or has no copies yet; those already queued here are not
// queued twice.
Result<std::vector<JobInfo>> queue_passage_indexing(JobRunner& jobs,
                                                    const std::filesystem::path& library);

}  // namespace orvane::jobs
