// The job kind "passage_index": adds to the relevance index a document that
// was stored before the index existed (a library from an older build). One
// unit, the whole document, indexed in one transaction, so a job cut short
// leaves the document either indexed or not at all; until it is, searches
// that include it use the classic ranking.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "jobs/job_runner.h"

namespace orvane::jobs {

inline constexpr std::string_view kPassageIndexJob = "passage_index";

std::unique_ptr<JobKind> make_passage_index_job_kind();

// Queues the job for every document of the library that has passages but is
// not in the index yet; those already queued here are not queued twice.
Result<std::vector<JobInfo>> queue_passage_indexing(JobRunner& jobs,
                                                    const std::filesystem::path& library);

}  // namespace orvane::jobs
