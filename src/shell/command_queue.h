// The command thread: every command, whichever transport it came by, runs
// here, one at a time, in the order submit() was called.
//
// Completions run on the command thread; a transport that needs the answer
// on another thread (the GTK main loop) hands it over itself. The window
// never waits for this thread: a slow command holds back only the commands
// after it. The destructor runs what is queued, then joins.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "commands/table.h"

namespace orvane::shell {

// nullopt: the name is not a command.
using CommandOutcome = std::optional<Result<commands::Reply>>;
using CommandRunner = std::function<CommandOutcome(const std::string& name, const nlohmann::json&)>;
using CommandCompletion = std::function<void(CommandOutcome)>;

class CommandQueue {
 public:
  explicit CommandQueue(CommandRunner runner);
  ~CommandQueue();
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;

  void submit(std::string name, nlohmann::json args, CommandCompletion done);

 private:
  struct Job {
    std::string name;
    nlohmann::json args;
    CommandCompletion done;
  };
  void run();

  CommandRunner runner_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts after the members it uses exist
};

}  // namespace orvane::shell
