/*
 * Implements the "passage_embedding" job kind and the function that queues it across a library.
 * Unit u covers the passages from position u*kEmbeddingBatch, up to kEmbeddingBatch of them, in
 * the order passages_for_vectors gives for the chosen model. pending, run_unit and
 * queue_passage_embedding each read the semantic search settings afresh, so turning search off or
 * changing the model changes what is pending without touching stored jobs. run_unit reads its
 * batch on a short-lived connection, then embeds each passage lacking a vector and stores that
 * vector on a new connection.
 */
#include "jobs/passage_embedding_job.h"

#include <chrono>

#include "library/database.h"
#include "library/documents.h"
#include "library/passage_vectors.h"

namespace orvane::jobs {
namespace {

// Wall-clock seconds since the epoch, the time stamp stored with each vector.
std::int64_t seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// What is embedded of a passage: its section title says what the passage
// is about when its own words do not.
std::string embedded_text(const library::PassageForVector& passage) {
  // With the title "Engines" and the text "Passage number 0", the text sent is "Engines\n\nPassage
  // number 0"; the document prefix goes ahead of it in the request.
  if (passage.section_title.empty()) return passage.text;
  return passage.section_title + "\n\n" + passage.text;
}

class PassageEmbeddingJob final : public JobKind {
 public:
  explicit PassageEmbeddingJob(retrieval::EmbeddingServer server) : server_(std::move(server)) {}

  std::string_view name() const override { return kPassageEmbeddingJob; }

  Result<void> check(const JobTarget&) override {
    // Both a client and a base URL are needed; with either missing, every job of this kind fails
    // at this check.
    if (server_.http == nullptr || server_.base_url.empty()) {
      return fail(std::string("No Ollama server is set up."));
    }
    return {};
  }

  Result<std::vector<std::uint32_t>> pending(const JobTarget& target,
                                             const std::vector<std::uint32_t>& units) override {
    auto db = library::open_library_database(target.library);
    if (!db) return fail(db.error());
    auto settings = retrieval::load_semantic_search(*db);
    if (!settings) return fail(settings.error());
    // With search off nothing is pending, so the runner has no unit to run.
    if (!settings->enabled) return std::vector<std::uint32_t>{};
    auto passages = library::passages_for_vectors(*db, target.document_id, settings->model);
    if (!passages) return fail(passages.error());
    std::vector<std::uint32_t> missing;
    for (const std::uint32_t unit : units) {
      // Unit 2 with batches of 8 checks positions 16 to 23, stopping at the last passage: with 20
      // passages that is 16 to 19. A unit lying wholly past the end checks nothing and is not
      // pending.
      const std::size_t first = std::size_t{unit} * kEmbeddingBatch;
      for (std::size_t i = first; i < passages->size() && i < first + kEmbeddingBatch; ++i) {
        // One passage without a vector makes the whole unit pending; the break keeps the unit from
        // being added twice.
        if (!(*passages)[i].has_vector) {
          missing.push_back(unit);
          break;
        }
      }
    }
    return missing;
  }

  Result<bool> run_unit(const JobTarget& target, std::uint32_t unit,
                        const platform::CancelFlag& cancel) override {
    std::vector<library::PassageForVector> batch;
    retrieval::SemanticSearchSettings settings;
    {
      auto db = library::open_library_database(target.library);
      if (!db) return fail(db.error());
      auto present = library::load_document(*db, target.document_id);
      // A document that cannot be loaded answers false rather than failing.
      if (!present) return false;
      auto loaded = retrieval::load_semantic_search(*db);
      if (!loaded) return fail(loaded.error());
      // Search turned off since the job was queued: the unit counts as done with nothing embedded.
      if (!loaded->enabled) return true;
      settings = std::move(*loaded);
      // Only this unit's slice is loaded: at most kEmbeddingBatch passages, starting at offset
      // unit*kEmbeddingBatch.
      auto passages =
          library::passages_for_vectors(*db, target.document_id, settings.model,
                                        std::size_t{unit} * kEmbeddingBatch, kEmbeddingBatch);
      if (!passages) return fail(passages.error());
      batch = std::move(*passages);
    }
    // The database is not held open while the server works: embedding one
    // passage can take seconds on a machine without a graphics card.
    for (const library::PassageForVector& passage : batch) {
      // Passages already embedded for this model are skipped, so a rerun sends only the missing
      // ones.
      if (passage.has_vector) continue;
      // Cancellation is checked between passages and answers true: vectors stored earlier in the
      // batch stay, and nothing more is sent.
      if (cancel.cancelled()) return true;
      auto embedded =
          retrieval::embed_text(server_, settings.model, retrieval::kDocumentPrefix,
                                embedded_text(passage), retrieval::kPassageEmbedTimeout);
      // Any error from the server fails the unit; vectors already stored for earlier passages of
      // the batch are kept.
      if (!embedded) return fail(embedded.error());
      auto db = library::open_library_database(target.library);
      if (!db) return fail(db.error());
      auto stored = library::store_passage_vector(*db, passage, settings.model, embedded->parts,
                                                  embedded->vector, seconds_now());
      // A passage gone meanwhile (the document parsed again or removed): the
      // next run of the job, if any, works on the new passages.
      if (!stored && stored.error() != library::kNoRows) return fail(stored.error());
    }
    return true;
  }

  Result<void> finish(const JobTarget&) override { return {}; }

  std::string progress_text(std::uint32_t done, std::uint32_t total, bool) const override {
    // Counts units, not passages: 20 passages in batches of 8 show "of 3".
    return "Preparing semantic search: " + std::to_string(done) + " of " + std::to_string(total);
  }

 private:
  retrieval::EmbeddingServer server_;
};

}  // namespace

std::unique_ptr<JobKind> make_passage_embedding_job_kind(retrieval::EmbeddingServer server) {
  return std::make_unique<PassageEmbeddingJob>(std::move(server));
}

Result<std::vector<JobInfo>> queue_passage_embedding(JobRunner& jobs,
                                                     const std::filesystem::path& library) {
  // Document ids with their unit counts, gathered on one connection that is closed before any job
  // is queued.
  std::vector<std::pair<std::string, std::uint32_t>> missing;
  {
    auto db = library::open_library_database(library);
    if (!db) return fail(db.error());
    auto settings = retrieval::load_semantic_search(*db);
    if (!settings) return fail(settings.error());
    if (!settings->enabled) return std::vector<JobInfo>{};
    auto documents = library::documents_missing_vectors(*db, settings->model);
    if (!documents) return fail(documents.error());
    for (std::string& id : *documents) {
      auto passages = library::passages_for_vectors(*db, id, settings->model);
      if (!passages) return fail(passages.error());
      const auto units =
          static_cast<std::uint32_t>((passages->size() + kEmbeddingBatch - 1) / kEmbeddingBatch);
      missing.emplace_back(std::move(id), units);
    }
  }
  std::vector<JobInfo> queued;
  for (const auto& [id, count] : missing) {
    std::vector<std::uint32_t> units(count);
    for (std::uint32_t i = 0; i < count; ++i) units[i] = i;
    auto job = jobs.enqueue({library, id}, kPassageEmbeddingJob, units);
    if (!job) return fail(job.error());
    // When enqueue answers with no job, the document is left out of the returned list.
    if (*job) queued.push_back(std::move(**job));
  }
  return queued;
}

}  // namespace orvane::jobs
