// The command thread: every command, whichever transport it came by, runs
// here, one at a time, in the order submit() was called.
//
// Completions run on the command thread; a transport that needs the answer
// on another thread (the GTK main loop) hands it over itself. The window
// never waits for this thread: a slow command holds back only the commands
// after it. The destructor runs what is queued, then joins.
//
// A call may come with a cancel flag (see call_registry.h); the runner gets
// it while the call runs, so the transport can hand it to the body.
//
// A reply with deferred work (Reply::later, a streamed answer) does not hold
// the queue: the work runs on a thread of its own and the completion runs
// there when it ends, while the next commands run here in order. The
// destructor waits for that work too (a transport stops its streams first).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/table.h"
#include "platform/push_channel.h"

namespace orvane::shell {

// nullopt: the name is not a command.
using CommandOutcome = std::optional<Result<commands::Reply>>;
using CommandRunner = std::function<CommandOutcome(const std::string& name, const nlohmann::json&)>;
// cancel: the call's flag, or nullptr for a call that cannot be cancelled.
using CallRunner = std::function<CommandOutcome(const std::string& name, const nlohmann::json&,
                                                const platform::CancelFlag* cancel)>;
using CommandCompletion = std::function<void(CommandOutcome)>;

class CommandQueue {
 public:
  explicit CommandQueue(CommandRunner runner);
  explicit CommandQueue(CallRunner runner);
  ~CommandQueue();
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;

  void submit(std::string name, nlohmann::json args, CommandCompletion done,
              std::shared_ptr<const platform::CancelFlag> cancel = nullptr);

 private:
  struct Job {
    std::string name;
    nlohmann::json args;
    CommandCompletion done;
    std::shared_ptr<const platform::CancelFlag> cancel;
  };
  void run();
  // Runs job's deferred work on its own thread; joins the ones that ended.
  void run_beside(std::function<Result<commands::Reply>()> later, CommandCompletion done);

  CallRunner runner_;
  std::mutex beside_mutex_;
  struct Beside {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  std::vector<Beside> beside_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts after the members it uses exist
};

}  // namespace orvane::shell
