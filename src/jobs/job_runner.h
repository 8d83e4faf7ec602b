// Background jobs: long work on one document (recognising its scanned
// pages), cut into units (pages) that run beside the command thread on a
// pool of workers shared by every job, as many as there are cores.
//
// A job is queued at most once per document and kind. Each unit is stored by
// its kind as soon as it is done, and the job's progress is written to the
// library and pushed to the page (topic kJobsTopic, payload JobInfo), so a
// job cut short by the app's end is taken up again by resume() on the next
// start, from the units still missing. A unit that fails fails alone: the
// job goes on and ends "failed" with the units' messages once the others are
// done. cancel() reaches the running units at once (their helper processes
// are ended) and drops the units not yet started. A job whose document is
// deleted ends quietly.
//
// Owned by a transport (window, `serve`, `call`) for the life of the
// program; every member function may be called from any thread. The
// destructor stops the workers without marking the jobs cancelled, so they
// resume on the next start.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "jobs/job_records.h"
#include "platform/push_channel.h"
#include "result.h"

namespace orvane::jobs {

inline constexpr std::string_view kJobsTopic = "jobs.progress";

// The document a job works on, in which library.
struct JobTarget {
  std::filesystem::path library;
  std::string document_id;
};

// One kind of job: how its units are done and stored. Called from the
// workers, several units of one job at once.
class JobKind {
 public:
  virtual ~JobKind() = default;
  virtual std::string_view name() const = 0;
  // Whether the job can run at all (an error is the job's failure, shown to
  // the learner), checked once when it is queued or resumed.
  virtual Result<void> check(const JobTarget& target) = 0;
  // Those of `units` not stored yet.
  virtual Result<std::vector<std::uint32_t>> pending(const JobTarget& target,
                                                     const std::vector<std::uint32_t>& units) = 0;
  // Does one unit and stores it. False: the document is gone.
  virtual Result<bool> run_unit(const JobTarget& target, std::uint32_t unit,
                                const platform::CancelFlag& cancel) = 0;
  // After the last unit, and after a cancel with what was stored by then.
  virtual Result<void> finish(const JobTarget& target) = 0;
  // The progress in words.
  virtual std::string progress_text(std::uint32_t done, std::uint32_t total,
                                    bool resumed) const = 0;
  // Adds what the learner reads beyond the progress text, each time the job
  // is published (info.state says whether it has ended).
  virtual void describe(JobInfo& /*info*/) const {}
};

class JobRunner {
 public:
  // workers 0: one per core. now gives milliseconds since 1970 (the system
  // clock when empty). events may be null (nothing is pushed).
  JobRunner(std::vector<std::unique_ptr<JobKind>> kinds, platform::EventSink* events,
            unsigned workers = 0, std::function<std::int64_t()> now = {});
  ~JobRunner();
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  // Queues kind on the target for units; none when every unit is stored
  // already. A job of that document and kind that is already queued or
  // running here is answered instead of queuing another.
  Result<std::optional<JobInfo>> enqueue(const JobTarget& target, std::string_view kind,
                                         const std::vector<std::uint32_t>& units);
  // Runs units 0 .. units-1 of a job of its own kind object, work that
  // belongs to no document and whose units only that object knows (the
  // files of a folder). Such a job is not kept in the library, so it does
  // not resume after a restart; several may run at once. Answers the job
  // as queued.
  Result<JobInfo> launch(const std::filesystem::path& library, std::unique_ptr<JobKind> kind,
                         std::uint32_t units);
  // Takes up the library's unfinished jobs (of an earlier run of the app).
  Result<std::vector<JobInfo>> resume(const std::filesystem::path& library);
  // Cancels a job of this runner, else one on record in the library (run
  // by another process, which sees it at its next unit). False: no queued
  // or running job has that id.
  Result<bool> cancel(const std::filesystem::path& library, std::string_view id);
  // The jobs queued or running here, launched ones included.
  std::vector<JobInfo> active() const;
  // Waits until no job is queued or running here.
  void wait_idle();

 private:
  struct Job;
  struct Task {
    std::shared_ptr<Job> job;
    std::optional<std::uint32_t> unit;  // none: the job's completion
  };

  Result<std::optional<JobInfo>> start(const JobTarget& target, JobKind& kind,
                                       std::vector<std::uint32_t> units, std::string id,
                                       bool resumed);
  JobKind* find_kind(std::string_view name) const;
  std::optional<Task> next_task();  // with mutex_ held
  void work();
  void run_unit(const Task& task);
  void complete(const std::shared_ptr<Job>& job);
  void publish(const JobInfo& info);  // with mutex_ held
  void store(const JobTarget& target, const JobInfo& info, bool only_active);
  std::int64_t now_seconds() const;

  std::vector<std::unique_ptr<JobKind>> kinds_;
  platform::EventSink* events_;
  std::function<std::int64_t()> now_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::shared_ptr<Job>> jobs_;  // queued or running, oldest first
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace orvane::jobs
