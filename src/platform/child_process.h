// Running a helper program of ours and collecting what it writes to its
// standard output, within a wall-clock time limit.
//
// The child gets /dev/null as standard input and standard error, so nothing
// it or a library inside it prints reaches the learner. Safe to call from
// any thread; the pipe is close-on-exec so other children never inherit it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "result.h"

namespace orvane::platform {

struct ChildRun {
  // Everything the child wrote to its standard output.
  std::string output;
  bool exited = false;  // ended by exit(); exit_code is then valid
  int exit_code = -1;
  int signal = 0;          // the signal that ended it, if any
  bool timed_out = false;  // killed because the time limit passed
};

// Starts program with args (not including the program itself) and waits
// until it ends or time_limit passes, when it is killed. Fails only when the
// program cannot be started.
Result<ChildRun> run_child(const std::filesystem::path& program,
                           const std::vector<std::string>& args,
                           std::chrono::milliseconds time_limit);

}  // namespace orvane::platform
