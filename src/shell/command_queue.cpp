#include "shell/command_queue.h"

#include <exception>

namespace orvane::shell {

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
  ready_.notify_one();
  thread_.join();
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
    if (job.done) job.done(std::move(outcome));
  }
}

}  // namespace orvane::shell
