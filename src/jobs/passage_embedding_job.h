// The job kind "passage_embedding": gives a document's passages vectors for
// semantic search, through the learner's Ollama server, with the embedding
// model the learner chose. A unit is kEmbeddingBatch passages in the
// document's order; each passage's vector is stored as soon as it is made,
// so a job cut short, cancelled or failed keeps what it did, and a unit
// whose passages all have vectors for the chosen model is done. With
// semantic search turned off nothing is pending.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "jobs/job_runner.h"
#include "retrieval/semantic_search.h"

namespace orvane::jobs {

inline constexpr std::string_view kPassageEmbeddingJob = "passage_embedding";
inline constexpr std::uint32_t kEmbeddingBatch = 8;

// server.http must allow calls from several threads at once.
std::unique_ptr<JobKind> make_passage_embedding_job_kind(retrieval::EmbeddingServer server);

// With semantic search on, queues the job for every document with passages
// that lack a vector for the chosen model; nothing when it is off.
Result<std::vector<JobInfo>> queue_passage_embedding(JobRunner& jobs,
                                                     const std::filesystem::path& library);

}  // namespace orvane::jobs
