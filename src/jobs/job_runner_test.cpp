// The job runner on a real library, with a job kind whose units are pages
// stored as recognised text (what recognition stores, without the helper).
#include "jobs/job_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "jobs/job_store.h"
#include "library/database.h"
#include "library/documents.h"
#include "library/recognised_pages.h"
#include "support/temp_home.h"

namespace orvane::jobs {
namespace {

using test_support::TempHome;

// Units wait at a gate the test opens; a unit in `failing` fails; a
// cancelled unit ends at once, as a killed helper would.
class PageKind final : public JobKind {
 public:
  // Units whose run_unit() answers an error; set before the runner starts.
  std::set<std::uint32_t> failing;
  // Counts the calls to finish().
  std::atomic<int> finishes = 0;
  // Units inside run_unit() right now; the tests poll it to know that units are waiting at the
  // gate.
  std::atomic<int> running_now = 0;
  // The highest running_now seen so far, which shows how many units of one job ran at once.
  std::atomic<int> most_at_once = 0;

  // Lets every waiting unit through, and every later one too, since the gate never closes again.
  void open_gate() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    gate_.notify_all();
  }

  std::string_view name() const override { return "pages"; }
  Result<void> check(const JobTarget&) override { return {}; }

  // Answers, in the order given, the units that have no recognised page stored for the document.
  Result<std::vector<std::uint32_t>> pending(const JobTarget& target,
                                             const std::vector<std::uint32_t>& units) override {
    auto db = library::open_library_database(target.library);
    if (!db) return fail(db.error());
    auto done = library::load_recognised_pages(*db, target.document_id);
    if (!done) return fail(done.error());
    std::vector<std::uint32_t> missing;
    for (auto unit : units) {
      if (!done->contains(unit)) missing.push_back(unit);
    }
    return missing;
  }

  Result<bool> run_unit(const JobTarget& target, std::uint32_t unit,
                        const platform::CancelFlag& cancel) override {
    // Raises most_at_once to now unless it already holds more: compare_exchange_weak reloads seen
    // on failure, so seen 1 with now 2 stores 2, while seen 2 with now 1 ends the loop.
    const int now = ++running_now;
    for (int seen = most_at_once; now > seen && !most_at_once.compare_exchange_weak(seen, now);) {
    }
    {
      // The 5 ms timeout lets the loop notice the cancel flag, since nothing notifies gate_ on a
      // cancel.
      std::unique_lock lock(mutex_);
      while (!open_ && !cancel.cancelled()) gate_.wait_for(lock, std::chrono::milliseconds(5));
    }
    --running_now;
    // The runner does not count this error as a failure, because its cancel flag is set.
    if (cancel.cancelled()) return fail("cancelled");
    if (failing.contains(unit)) return fail("Page " + std::to_string(unit) + " broke.");
    auto db = library::open_library_database(target.library);
    if (!db) return fail(db.error());
    // The store's answer becomes the unit's answer; the deletion test relies on it being false
    // once the document's row is gone.
    return library::store_recognised_page(*db, target.document_id, unit,
                                          {"page " + std::to_string(unit), 90, 300, "[]"}, 1);
  }

  Result<void> finish(const JobTarget&) override {
    ++finishes;
    return {};
  }

  // resumed is ignored; e.g. done 2 of total 4 gives "2/4".
  std::string progress_text(std::uint32_t done, std::uint32_t total, bool) const override {
    return std::to_string(done) + "/" + std::to_string(total);
  }

 private:
  std::mutex mutex_;
  std::condition_variable gate_;
  bool open_ = false;
};

// Keeps each pushed JobInfo as its state and done count, e.g. "running 3"; the lock is needed
// because workers emit while the test reads.
class Events final : public platform::EventSink {
 public:
  void emit(std::string_view topic, std::string payload) override {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(topic, kJobsTopic);
    const auto json = nlohmann::json::parse(payload);
    states.push_back(json["state"].get<std::string>() + " " +
                     std::to_string(json["done"].get<int>()));
  }
  // Answers a copy, so the test can inspect it without holding the lock.
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex_);
    return states;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> states;
};

class JobRunnerTest : public ::testing::Test {
 protected:
  // Each test gets a fresh library holding one registered document, which becomes the target.
  void SetUp() override {
    auto document = library::register_document(home_.library(), "scan.pdf",
                                               home_.write_file("scan.pdf", "x").string(), 1000);
    ASSERT_TRUE(document) << document.error();
    target_ = {home_.library(), document->id};
  }

  // A runner with one PageKind (kept in kind_ for the test to steer).
  std::unique_ptr<JobRunner> runner(unsigned workers = 2, std::set<std::uint32_t> failing = {}) {
    // kind_ points into the runner's kinds and stays valid only while that runner lives.
    auto kind = std::make_unique<PageKind>();
    kind->failing = std::move(failing);
    kind_ = kind.get();
    std::vector<std::unique_ptr<JobKind>> kinds;
    kinds.push_back(std::move(kind));
    return std::make_unique<JobRunner>(std::move(kinds), &events_, workers);
  }

  // The page numbers of the document's stored recognised pages.
  std::vector<std::uint32_t> stored_pages() {
    auto db = library::open_library_database(home_.library());
    EXPECT_TRUE(db);
    auto stored = library::load_recognised_pages(*db, target_.document_id);
    EXPECT_TRUE(stored);
    std::vector<std::uint32_t> pages;
    for (const auto& [page, _] : *stored) pages.push_back(page);
    return pages;
  }

  // An id that is not found answers a default JobInfo, whose empty state fails any state check.
  JobInfo stored(const std::string& id) {
    auto all = list_stored_jobs(home_.library());
    EXPECT_TRUE(all) << all.error();
    for (const auto& job : *all) {
      if (job.id == id) return job;
    }
    return {};
  }

  TempHome home_;
  JobTarget target_;
  Events events_;
  PageKind* kind_ = nullptr;
};

TEST_F(JobRunnerTest, RunsUnitsSideBySideStoresEachAndQueuesOncePerDocumentAndKind) {
  // Two workers and four units, so both workers can hold units of this one job at the same time.
  auto jobs = runner(2);
  auto first = jobs->enqueue(target_, "pages", {1, 2, 3, 4});
  ASSERT_TRUE(first && *first) << (first ? std::string() : std::string(first.error()));
  // Asking again for the same document and kind while the first job is queued answers the first
  // job.
  auto again = jobs->enqueue(target_, "pages", {1, 2, 3, 4});
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->id, (*first)->id);
  EXPECT_EQ(jobs->active().size(), 1u);

  while (kind_->running_now < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The gate opens only after two units are waiting, so most_at_once is 2 however the threads are
  // scheduled.
  kind_->open_gate();
  jobs->wait_idle();

  EXPECT_EQ(kind_->most_at_once, 2);  // both workers on the one job
  EXPECT_EQ(stored_pages(), (std::vector<std::uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(kind_->finishes, 1);
  const JobInfo done = stored((*first)->id);
  EXPECT_EQ(done.state, "done");
  EXPECT_EQ(done.done, 4u);
  const auto events = events_.taken();
  ASSERT_FALSE(events.empty());
  // start() publishes "queued 0" before any unit runs, and complete() publishes the final state
  // last.
  EXPECT_EQ(events.front(), "queued 0");
  EXPECT_EQ(events.back(), "done 4");

  // Everything is stored: nothing to queue.
  auto nothing = jobs->enqueue(target_, "pages", {1, 2, 3, 4});
  // With every page stored and no resume, start() answers nothing.
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
}

TEST_F(JobRunnerTest, AFailingUnitFailsAloneAndTheJobSaysWhich) {
  // One worker and page 2 failing; the gate is open before the job is queued.
  auto jobs = runner(1, {2});
  kind_->open_gate();
  auto job = jobs->enqueue(target_, "pages", {1, 2, 3});
  ASSERT_TRUE(job && *job);
  jobs->wait_idle();
  EXPECT_EQ(stored_pages(), (std::vector<std::uint32_t>{1, 3}));
  const JobInfo failed = stored((*job)->id);
  EXPECT_EQ(failed.state, "failed");
  // The one failure's text is the whole error, while pages 1 and 3 still count as done.
  EXPECT_EQ(failed.error, "Page 2 broke.");
  EXPECT_EQ(failed.done, 2u);
}

TEST_F(JobRunnerTest, CancelReachesRunningUnitsAtOnceAndAReopenQueuesOnlyWhatIsMissing) {
  auto jobs = runner(2);
  auto job = jobs->enqueue(target_, "pages", {1, 2, 3, 4, 5});
  ASSERT_TRUE(job && *job);
  while (kind_->running_now < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Two of the five units are waiting at the closed gate when the cancel arrives.
  auto cancelled = jobs->cancel(home_.library(), (*job)->id);
  ASSERT_TRUE(cancelled && *cancelled);
  jobs->wait_idle();  // the gate is never opened: the units end by the cancel alone
  EXPECT_TRUE(stored_pages().empty());
  EXPECT_EQ(stored((*job)->id).state, "cancelled");
  EXPECT_EQ(kind_->finishes, 1);  // what was stored is merged even so
  // The job has left the runner and its record is no longer queued or running, so
  // cancel_stored_job changes nothing.
  auto unknown = jobs->cancel(home_.library(), (*job)->id);
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(*unknown);

  kind_->open_gate();
  auto again = jobs->enqueue(target_, "pages", {1, 2, 3, 4, 5});
  ASSERT_TRUE(again && *again);
  // A fresh request gets a new id, and insert_job replaces the cancelled record of the same
  // document and kind.
  EXPECT_NE((*again)->id, (*job)->id);
  jobs->wait_idle();
  EXPECT_EQ(stored_pages().size(), 5u);
}

TEST_F(JobRunnerTest, AJobCutShortByTheAppsEndResumesFromTheMissingUnits) {
  std::string id;
  {
    // pending() runs at enqueue, before page 1 is written below, so all three units are queued;
    // the only worker holds the first of them at the closed gate.
    auto jobs = runner(1);
    auto job = jobs->enqueue(target_, "pages", {1, 2, 3});
    ASSERT_TRUE(job && *job);
    id = (*job)->id;
    // Unit 1 stands stored from before; the runner ends while unit 2 waits.
    auto db = library::open_library_database(home_.library());
    ASSERT_TRUE(
        library::store_recognised_page(*db, target_.document_id, 1, {"p1", 90, 300, "[]"}, 1));
    while (kind_->running_now < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The destructor's cancel reaches the waiting unit, but stopping_ stops the runner from writing,
  // so the record keeps the state run_unit stored when the job started.
  EXPECT_NE(stored(id).state, "cancelled");

  // A new runner and kind stand for the next start of the app.
  auto jobs = runner(2);
  kind_->open_gate();
  auto resumed = jobs->resume(home_.library());
  ASSERT_TRUE(resumed) << resumed.error();
  ASSERT_EQ(resumed->size(), 1u);
  EXPECT_EQ(resumed->front().id, id);
  EXPECT_TRUE(resumed->front().resumed);
  // total is the stored unit count; page 1, already stored, counts as done from the start.
  EXPECT_EQ(resumed->front().total, 3u);
  jobs->wait_idle();
  EXPECT_EQ(stored_pages(), (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(stored(id).state, "done");
  EXPECT_EQ(stored(id).done, 3u);
}

TEST_F(JobRunnerTest, ADocumentDeletedMidJobEndsItQuietlyWithNothingWritten) {
  // One worker holds page 1 at the gate while the document's row is deleted.
  auto jobs = runner(1);
  auto job = jobs->enqueue(target_, "pages", {1, 2});
  ASSERT_TRUE(job && *job);
  while (kind_->running_now < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto db = library::open_library_database(home_.library());
  // Deletes every document row; the test expects the job record to go with it.
  ASSERT_TRUE(db->exec("DELETE FROM local_documents"));
  kind_->open_gate();
  jobs->wait_idle();
  EXPECT_EQ(kind_->finishes, 0);
  auto left = list_stored_jobs(home_.library());
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->empty());
  // The gone unit publishes nothing, and complete() publishes cancelled with done still 0.
  EXPECT_EQ(events_.taken().back(), "cancelled 0");
  // The gone path runs no finish() and stores no page, so no recognised page exists.
  auto rows = db->prepare("SELECT COUNT(*) FROM local_recognised_pages");
  ASSERT_TRUE(rows && rows->step_row());
  EXPECT_EQ(rows->int64(0), 0);
}

}  // namespace
}  // namespace orvane::jobs
