#include "jobs/passage_index_job.h"

#include "library/database.h"
#include "library/documents.h"
#include "library/passage_index.h"

namespace orvane::jobs {
namespace {

class PassageIndexJob final : public JobKind {
 public:
  std::string_view name() const override { return kPassageIndexJob; }

  Result<void> check(const JobTarget&) override { return {}; }

  Result<std::vector<std::uint32_t>> pending(const JobTarget& target,
                                             const std::vector<std::uint32_t>& units) override {
    auto db = library::open_library_database(target.library);
    if (!db) return fail(db.error());
    auto ready = library::passage_index_ready(*db, target.document_id);
    if (!ready) return fail(ready.error());
    if (*ready) return std::vector<std::uint32_t>{};
    return units;
  }

  Result<bool> run_unit(const JobTarget& target, std::uint32_t,
                        const platform::CancelFlag&) override {
    auto db = library::open_library_database(target.library);
    if (!db) return fail(db.error());
    bool present = true;
    auto done = library::in_transaction(*db, [&]() -> Result<void> {
      if (!library::load_document(*db, target.document_id)) {
        present = false;
        return {};
      }
      // Parsed again by the learner since it was queued: indexed already.
      auto ready = library::passage_index_ready(*db, target.document_id);
      if (!ready) return fail(ready.error());
      if (*ready) return {};
      if (auto cleared = library::unindex_document_passages(*db, target.document_id); !cleared) {
        return cleared;
      }
      return library::index_document_passages(*db, target.document_id);
    });
    if (!done) return fail(done.error());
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
    auto found = library::documents_missing_from_index(*db);
    if (!found) return fail(found.error());
    missing = std::move(*found);
  }
  std::vector<JobInfo> queued;
  for (const std::string& id : missing) {
    auto job = jobs.enqueue({library, id}, kPassageIndexJob, {0});
    if (!job) return fail(job.error());
    if (*job) queued.push_back(std::move(**job));
  }
  return queued;
}

}  // namespace orvane::jobs
