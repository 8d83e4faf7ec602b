/*
 * Runs queued jobs on a fixed pool of worker threads that share one mutex, one job list and two
 * condition variables. start() and launch() put a Job holding its units into jobs_ and wake the
 * workers. In work(), each worker takes a task from next_task() under the lock and runs the unit
 * through run_unit() outside it. Once a job's queue is empty and no unit of it runs, a single
 * completion task calls complete(), which removes the job and wakes wait_idle(). Every state
 * change is published under the lock and, for recorded jobs, written afterwards through the job
 * store outside the lock.
 */
#include "jobs/job_runner.h"

#include <algorithm>
#include <chrono>

#include "jobs/job_store.h"
#include "library/database.h"

namespace orvane::jobs {

// One job's shared state, reached through shared_ptr both from jobs_ and from the tasks the
// workers hold; its counters, flags and queue are changed under mutex_.
struct JobRunner::Job {
  JobTarget target;
  JobKind* kind = nullptr;
  JobInfo info;
  std::deque<std::uint32_t> queue;  // units not started
  // Units handed out and not yet back; the completion task waits for this to reach zero.
  unsigned running = 0;
  // Set when the completion task is handed out, so next_task() gives it only once even though the
  // job stays in jobs_ while complete() runs.
  bool completing = false;
  platform::CancelFlag cancel;  // read by the running units
  bool cancelled = false;       // by the learner (or another process)
  bool gone = false;            // the document was deleted
  // Error texts of failed units, joined by newlines into info.error when the job ends.
  std::vector<std::string> failures;
  std::unique_ptr<JobKind> owned;  // a launched job's own kind
  bool recorded = true;            // kept in the library's local_jobs
};

JobRunner::JobRunner(std::vector<std::unique_ptr<JobKind>> kinds, platform::EventSink* events,
                     unsigned workers, std::function<std::int64_t()> now)
    : kinds_(std::move(kinds)), events_(events), now_(std::move(now)) {
  // hardware_concurrency() may answer 0, so the pool always has at least one worker.
  if (workers == 0) workers = std::max(1U, std::thread::hardware_concurrency());
  // The threads start at once and wait on wake_; they capture this, so the destructor must join
  // them before any member is destroyed.
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

// Returns only after every worker has left work(); run_unit() and complete() see stopping_ and
// write no record, so records stay queued or running for resume().
JobRunner::~JobRunner() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Ends the helpers of the running units; the jobs stay queued or
    // running in the library and resume on the next start.
    for (const auto& job : jobs_) job->cancel.cancel();
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

// now_ answers milliseconds, and integer division drops the rest, e.g. 12999 ms gives 12 s.
std::int64_t JobRunner::now_seconds() const {
  const std::int64_t ms = now_ ? now_()
                               : std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
  return ms / 1000;
}

// Linear search by name: if two kinds share a name the first wins, and null means no kind matches.
JobKind* JobRunner::find_kind(std::string_view name) const {
  for (const auto& kind : kinds_) {
    if (kind->name() == name) return kind.get();
  }
  return nullptr;
}

// Called with mutex_ held, so events from several workers reach the sink one at a time and in the
// order the states changed.
void JobRunner::publish(const JobInfo& info) {
  if (events_ != nullptr) events_->emit(kJobsTopic, to_json(info).dump());
}

// Called outside mutex_, since update_job opens the library database on every call.
void JobRunner::store(const JobTarget& target, const JobInfo& info, bool only_active) {
  if (target.document_id.empty()) return;  // a launched job: not on record
  // A failed write leaves the record behind the work; the work itself is
  // stored by its kind, and a resume reads what is missing from there.
  (void)update_job(target.library, info, only_active, now_seconds());
}

// An unknown kind is an error; otherwise start() gets no id, so a fresh one is made, and resumed
// false, so the job is inserted into the library.
Result<std::optional<JobInfo>> JobRunner::enqueue(const JobTarget& target, std::string_view kind,
                                                  const std::vector<std::uint32_t>& units) {
  JobKind* found = find_kind(kind);
  if (found == nullptr) return fail("There is no job of kind " + std::string(kind) + ".");
  return start(target, *found, units, {}, false);
}

// No pending() call and no check for a twin job: every unit 0..units-1 is queued, and with 0 units
// the completion task is due at once. A failed check() is answered as a failed JobInfo, not as an
// error, and that job never enters jobs_.
Result<JobInfo> JobRunner::launch(const std::filesystem::path& library,
                                  std::unique_ptr<JobKind> kind, std::uint32_t units) {
  auto job = std::make_shared<Job>();
  job->target = {library, {}};
  job->kind = kind.get();
  job->owned = std::move(kind);
  job->recorded = false;
  // The id takes the clock in milliseconds rounded down to whole seconds.
  job->info.id = library::new_record_id("job", now_seconds() * 1000);
  job->info.kind = std::string(job->kind->name());
  job->info.state = "queued";
  job->info.total = units;
  if (auto usable = job->kind->check(job->target); !usable) {
    job->info.state = "failed";
    job->info.error = usable.error();
    job->kind->describe(job->info);
    std::lock_guard lock(mutex_);
    publish(job->info);
    return job->info;
  }
  for (std::uint32_t unit = 0; unit < units; ++unit) job->queue.push_back(unit);
  job->info.message = job->kind->progress_text(0, units, false);
  job->kind->describe(job->info);
  std::lock_guard lock(mutex_);
  publish(job->info);
  jobs_.push_back(job);
  wake_.notify_all();
  return job->info;
}

// A stored job whose kind this runner lacks, or whose start() fails, is skipped silently; an error
// is answered only when reading the library fails.
Result<std::vector<JobInfo>> JobRunner::resume(const std::filesystem::path& library) {
  auto stored = unfinished_jobs(library);
  if (!stored) return fail(stored.error());
  std::vector<JobInfo> resumed;
  for (auto& job : *stored) {
    JobKind* kind = find_kind(job.info.kind);
    if (kind == nullptr) continue;
    auto started =
        start({library, job.info.document_id}, *kind, std::move(job.units), job.info.id, true);
    if (started && *started) resumed.push_back(std::move(**started));
  }
  return resumed;
}

// Looks for a duplicate twice: once before the slow checks and database writes, and again under
// the final lock, since another thread may queue the same document and kind in between.
Result<std::optional<JobInfo>> JobRunner::start(const JobTarget& target, JobKind& kind,
                                                std::vector<std::uint32_t> units, std::string id,
                                                bool resumed) {
  // Launched jobs have recorded false and never match, so any number of them can run side by side.
  const auto same = [&](const std::shared_ptr<Job>& job) {
    return job->recorded && job->target.document_id == target.document_id && job->kind == &kind &&
           job->target.library == target.library;
  };
  {
    std::lock_guard lock(mutex_);
    if (const auto it = std::ranges::find_if(jobs_, same); it != jobs_.end()) {
      return std::optional<JobInfo>((*it)->info);
    }
  }
  auto job = std::make_shared<Job>();
  job->target = target;
  job->kind = &kind;
  // A resumed job keeps its stored id, so its existing record is updated rather than duplicated.
  job->info.id = id.empty() ? library::new_record_id("job", now_seconds() * 1000) : id;
  job->info.kind = std::string(kind.name());
  job->info.document_id = target.document_id;
  job->info.state = "queued";
  job->info.total = static_cast<std::uint32_t>(units.size());
  job->info.resumed = resumed;

  auto usable = kind.check(target);
  if (usable) {
    auto pending = kind.pending(target, units);
    if (!pending) return fail(pending.error());
    // A fresh request with nothing missing answers nothing. A resumed job with nothing missing is
    // still queued with an empty queue, so next_task() completes it at once and finish() runs.
    if (pending->empty() && !resumed) return std::optional<JobInfo>();
    job->queue.assign(pending->begin(), pending->end());
    // E.g. units {1, 2, 3} with page 1 already stored: pending is {2, 3}, total 3, done 1.
    job->info.done = static_cast<std::uint32_t>(units.size() - pending->size());
  } else {
    job->info.state = "failed";
    job->info.error = usable.error();
  }
  job->info.message = kind.progress_text(job->info.done, job->info.total, resumed);

  // A new request writes its record even when check() failed, so the failure is on record;
  // insert_job replaces any earlier record of the same document and kind.
  if (!resumed) {
    auto inserted = insert_job(target.library, {job->info, units}, now_seconds());
    if (!inserted) return fail(inserted.error());
    if (!*inserted) return std::optional<JobInfo>();  // the document is gone
  } else if (!usable) {
    store(target, job->info, false);
  }
  std::lock_guard lock(mutex_);
  publish(job->info);
  // A job that failed its check is published and answered but never queued, and its record already
  // holds its final state.
  if (!usable) return std::optional<JobInfo>(job->info);
  if (const auto it = std::ranges::find_if(jobs_, same); it != jobs_.end()) {
    return std::optional<JobInfo>((*it)->info);  // queued meanwhile by another thread
  }
  jobs_.push_back(job);
  wake_.notify_all();
  return std::optional<JobInfo>(job->info);
}

// Looks the job up by id alone; library is used only when the job is not in this runner. While the
// job is still in jobs_, a repeated cancel changes nothing but still answers true.
Result<bool> JobRunner::cancel(const std::filesystem::path& library, std::string_view id) {
  std::shared_ptr<Job> job;
  {
    std::lock_guard lock(mutex_);
    const auto it = std::ranges::find_if(jobs_, [&](const auto& j) { return j->info.id == id; });
    if (it != jobs_.end()) {
      job = *it;
      if (!job->cancelled) {
        job->cancelled = true;
        job->cancel.cancel();
        job->queue.clear();
        job->info.state = "cancelled";
        publish(job->info);
      }
    }
  }
  if (!job) return cancel_stored_job(library, id, now_seconds());
  // Written with only_active false, so the cancelled state replaces whatever the record holds.
  store(job->target, job->info, false);
  wake_.notify_all();  // its completion may be due now
  return true;
}

std::vector<JobInfo> JobRunner::active() const {
  std::lock_guard lock(mutex_);
  std::vector<JobInfo> infos;
  for (const auto& job : jobs_) infos.push_back(job->info);
  return infos;
}

// Woken by complete() each time a job leaves jobs_.
void JobRunner::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return jobs_.empty() || stopping_; });
}

std::optional<JobRunner::Task> JobRunner::next_task() {
  // Oldest job first: its units go to every free worker before the next
  // job's, so the document the learner opened first is readable first.
  for (const auto& job : jobs_) {
    if (!job->queue.empty()) {
      const std::uint32_t unit = job->queue.front();
      job->queue.pop_front();
      ++job->running;
      return Task{job, unit};
    }
    // A job whose queue is empty but which still has units running yields nothing, and the scan
    // moves on to the next job.
    if (job->running == 0 && !job->completing) {
      job->completing = true;
      return Task{job, std::nullopt};
    }
  }
  return std::nullopt;
}

void JobRunner::work() {
  for (;;) {
    std::optional<Task> task;
    {
      std::unique_lock lock(mutex_);
      // next_task() runs inside the predicate under the lock, so a task is taken only when one
      // exists and stopping_ is false; a spurious wake-up just scans again.
      wake_.wait(lock, [&] {
        if (stopping_) return true;
        task = next_task();
        return task.has_value();
      });
      if (stopping_) return;
    }
    // Units and completions run outside the lock, so other workers and callers of the public
    // methods are not held up by them.
    if (task->unit) {
      run_unit(*task);
    } else {
      complete(task->job);
    }
  }
}

void JobRunner::run_unit(const Task& task) {
  Job& job = *task.job;
  bool started = false;
  {
    std::lock_guard lock(mutex_);
    // Only the first unit of a job to run moves it from queued to running. Storing with
    // only_active means this cannot revive a record that was already cancelled elsewhere.
    if (job.info.state == "queued") {
      job.info.state = "running";
      publish(job.info);
      started = true;
    }
  }
  if (started) store(job.target, job.info, true);

  // Runs unlocked, beside other units of the same job; task.job keeps the Job alive meanwhile.
  auto result = job.kind->run_unit(job.target, *task.unit, job.cancel);

  std::optional<JobInfo> progress;
  {
    std::lock_guard lock(mutex_);
    --job.running;
    if (stopping_) return;  // the app is closing: the unit is done again next start
    if (result && *result) {
      ++job.info.done;
      job.info.message = job.kind->progress_text(job.info.done, job.info.total, job.info.resumed);
      job.kind->describe(job.info);
      if (!job.cancelled) publish(job.info);
      progress = job.info;
    } else if (result) {
      job.gone = true;
      job.cancel.cancel();
      job.queue.clear();
    } else if (!job.cancel.cancelled()) {
      job.failures.push_back(result.error());
    }
  }
  if (progress && !job.cancelled && job.recorded) {
    // Nothing changed: the job was cancelled from another process or its
    // document deleted; the rest is dropped.
    auto active = update_job(job.target.library, *progress, true, now_seconds());
    if (active && !*active) {
      std::lock_guard lock(mutex_);
      job.cancelled = true;
      job.cancel.cancel();
      job.queue.clear();
    }
  }
  // Wakes the workers: this one's unit slot is free, and if this was the last unit the completion
  // task is now due.
  wake_.notify_all();
}

// finish() also runs after a cancel, over the units stored so far, but not when the document is
// gone.
void JobRunner::complete(const std::shared_ptr<Job>& job) {
  Result<void> finished;
  if (!job->gone) finished = job->kind->finish(job->target);
  {
    std::lock_guard lock(mutex_);
    // On shutdown the job stays in jobs_ and its record stays active, for resume().
    if (stopping_) return;
    if (job->gone) {
      job->info.state = "cancelled";
    } else if (job->cancelled) {
      job->info.state = "cancelled";
    } else if (!job->failures.empty() || !finished) {
      job->info.state = "failed";
      if (!finished) job->failures.push_back(finished.error());
      std::string error;
      for (const auto& failure : job->failures) {
        if (!error.empty()) error += "\n";
        error += failure;
      }
      job->info.error = std::move(error);
    } else {
      job->info.state = "done";
    }
    if (!job->gone) job->kind->describe(job->info);
    // Erased before idle_ is notified, so wait_idle() finds jobs_ empty.
    std::erase(jobs_, job);
    publish(job->info);
  }
  // A deleted document took its job's record with it.
  if (!job->gone) store(job->target, job->info, false);
  idle_.notify_all();
}

}  // namespace orvane::jobs
