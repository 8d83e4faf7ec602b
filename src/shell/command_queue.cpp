/*
 * Runs submitted commands on one worker thread in submission order, passing each call's cancel
 * flag to the runner and the outcome to its completion. A successful reply that carries deferred
 * work goes to a thread of its own, and its completion runs there, so the worker moves on at once.
 * An exception from the runner or from the deferred work becomes an error outcome. The destructor
 * lets the worker drain the queue and joins it, then joins every deferred thread.
 */
#include "shell/command_queue.h"

#include <exception>

namespace orvane::shell {

// The plain runner is wrapped into a call runner that ignores the flag.
CommandQueue::CommandQueue(CommandRunner runner)
    : CommandQueue(CallRunner([runner = std::move(runner)](
                                  const std::string& name, const nlohmann::json& args,
                                  const platform::CancelFlag*) { return runner(name, args); })) {}

CommandQueue::CommandQueue(CallRunner runner)
    : runner_(std::move(runner)), thread_([this] { run(); }) {}

CommandQueue::~CommandQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // stopping_ is set under the lock, so the wait predicate in run() cannot miss it.
  ready_.notify_one();
  thread_.join();
  // The worker has been joined by now, and only it calls run_beside, so no deferred thread can be
  // added while these are joined.
  std::lock_guard lock(beside_mutex_);
  for (auto& beside : beside_) beside.thread.join();
}

void CommandQueue::run_beside(std::function<Result<commands::Reply>()> later,
                              CommandCompletion done) {
  auto ended = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([later = std::move(later), done = std::move(done), ended] {
    CommandOutcome outcome;
    try {
      outcome = commands::settle(later());
    } catch (const std::exception& e) {
      outcome = Result<commands::Reply>(
          fail(std::string("The command could not be completed: ") + e.what()));
    } catch (...) {
      outcome = Result<commands::Reply>(fail("The command could not be completed."));
    }
    if (done) done(std::move(outcome));
    // ended is set only after done returns, so a thread is reaped only once its completion has
    // run.
    ended->store(true, std::memory_order_release);
  });
  std::lock_guard lock(beside_mutex_);
  // Each new deferred thread first joins those already ended, so beside_ does not grow with every
  // streamed reply.
  std::erase_if(beside_, [](Beside& beside) {
    if (!beside.ended->load(std::memory_order_acquire)) return false;
    beside.thread.join();
    return true;
  });
  beside_.push_back(Beside{std::move(thread), std::move(ended)});
}

void CommandQueue::submit(std::string name, nlohmann::json args, CommandCompletion done,
                          std::shared_ptr<const platform::CancelFlag> cancel) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(Job{std::move(name), std::move(args), std::move(done), std::move(cancel)});
  }
  ready_.notify_one();
}

void CommandQueue::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // The queue is empty here only when stopping, so jobs submitted before destruction still
      // run.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    CommandOutcome outcome;
    try {
      outcome = runner_(job.name, job.args, job.cancel.get());
    } catch (const std::exception& e) {
      outcome = Result<commands::Reply>(
          fail(std::string("The command could not be completed: ") + e.what()));
    } catch (...) {
      outcome = Result<commands::Reply>(fail("The command could not be completed."));
    }
    // Only a known command with a successful reply that has later work goes beside; its completion
    // moves with it and is not called here.
    if (outcome && *outcome && (*outcome)->later) {
      run_beside(std::move((*outcome)->later), std::move(job.done));
      continue;
    }
    if (job.done) job.done(std::move(outcome));
  }
}

}  // namespace orvane::shell
