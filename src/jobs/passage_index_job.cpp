/*
 * Implements the "passage_index" job kind, with one unit per document, and the function that
 * queues it. A document counts as prepared only when it is in the relevance index and also has its
 * lower-cased copies. pending checks this, and run_unit rebuilds whichever part is missing inside
 * one write transaction. queue_passage_indexing first removes copies that are no longer listed,
 * then queues each document lacking either part once: documents missing from the index come first,
 * then those missing only their copies.
 */
#include "jobs/passage_index_job.h"

#include <algorithm>

#include "library/database.h"
#include "library/documents.h"
#include "library/passage_folds.h"
#include "library/passage_index.h"

namespace orvane::jobs {
namespace {

// Whether the document (or every document) is both in the relevance index
// and copied for the keyword-count ranking.
Result<bool> prepared_for_search(library::Database& db,
                                 const std::optional<std::string>& document_id) {
  auto indexed = library::passage_index_ready(db, document_id);
  // An error, or a document that is not indexed, returns at once; the copies are checked only once
  // the index is ready.
  if (!indexed || !*indexed) return indexed;
  return library::passage_folds_ready(db, document_id);
}

class PassageIndexJob final : public JobKind {
 public:
  std::string_view name() const override { return kPassageIndexJob; }

  Result<void> check(const JobTarget&) override { return {}; }

  Result<std::vector<std::uint32_t>> pending(const JobTarget& target,
                                             const std::vector<std::uint32_t>& units) override {
    auto db = library::open_library_database(target.library);
    if (!db) return fail(db.error());
    auto ready = prepared_for_search(*db, target.document_id);
    if (!ready) return fail(ready.error());
    // Already prepared: no unit is left. Otherwise every requested unit is returned, and this kind
    // queues only unit 0.
    if (*ready) return std::vector<std::uint32_t>{};
    return units;
  }

  Result<bool> run_unit(const JobTarget& target, std::uint32_t,
                        const platform::CancelFlag&) override {
    auto db = library::open_library_database(target.library);
    if (!db) return fail(db.error());
    bool present = true;
    // The checks and writes run in one transaction, so a run cut short leaves neither a half-built
    // index nor half-written copies.
    auto done = library::in_write_transaction(*db, [&]() -> Result<void> {
      if (!library::load_document(*db, target.document_id)) {
        // A document that is gone is not an error: nothing is written, and the unit answers false.
        present = false;
        return {};
      }
      // Parsed again by the learner since it was queued: prepared already.
      auto indexed = library::passage_index_ready(*db, target.document_id);
      if (!indexed) return fail(indexed.error());
      if (!*indexed) {
        // The document's entries are removed from the index before it is added again, so none of
        // its passages is indexed twice.
        if (auto cleared = library::unindex_document_passages(*db, target.document_id); !cleared) {
          return cleared;
        }
        if (auto added = library::index_document_passages(*db, target.document_id); !added) {
          return added;
        }
      }
      auto folded = library::passage_folds_ready(*db, target.document_id);
      if (!folded) return fail(folded.error());
      if (*folded) return {};
      // Likewise, any copies left for the document are removed before they are written again.
      if (auto cleared = library::unfold_document_passages(*db, target.document_id); !cleared) {
        return cleared;
      }
      return library::fold_document_passages(*db, target.document_id);
    });
    if (!done) return fail(done.error());
    // False only when the document was gone.
    return present;
  }

  Result<void> finish(const JobTarget&) override { return {}; }

  std::string progress_text(std::uint32_t, std::uint32_t, bool) const override {
    return "Preparing the document for search";
  }
};

}  // namespace

std::unique_ptr<JobKind> make_passage_index_job_kind() {
  return std::make_unique<PassageIndexJob>();
}

Result<std::vector<JobInfo>> queue_passage_indexing(JobRunner& jobs,
                                                    const std::filesystem::path& library) {
  std::vector<std::string> missing;
  {
    auto db = library::open_library_database(library);
    if (!db) return fail(db.error());
    // Copies left by documents deleted or parsed again since the last start.
    library::remove_unlisted_fold_files(*db);
    auto unindexed = library::documents_missing_from_index(*db);
    if (!unindexed) return fail(unindexed.error());
    auto unfolded = library::documents_missing_folds(*db);
    if (!unfolded) return fail(unfolded.error());
    missing = std::move(*unindexed);
    // A document lacking both the index and the copies is listed once, in its place among the
    // documents missing from the index.
    for (std::string& id : *unfolded) {
      if (std::ranges::find(missing, id) == missing.end()) missing.push_back(std::move(id));
    }
  }
  std::vector<JobInfo> queued;
  for (const std::string& id : missing) {
    // The whole document is the single unit, 0.
    auto job = jobs.enqueue({library, id}, kPassageIndexJob, {0});
    if (!job) return fail(job.error());
    if (*job) queued.push_back(std::move(**job));
  }
  return queued;
}

}  // namespace orvane::jobs
