// Running a helper program of ours and collecting what it writes to its
// standard output, within a wall-clock time limit and an output cap.
//
// The child gets /dev/null as standard input and standard error, so nothing
// it or a library inside it prints reaches the learner. It runs in a process
// group of its own, which is ended as a whole when it is killed, and a
// terminal's Ctrl-C reaches only this process (a helper ends with its parent
// by its own PR_SET_PDEATHSIG). Safe to call from any thread; the pipe is
// close-on-exec so other children never inherit it.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/push_channel.h"
#include "result.h"

namespace orvane::platform {

struct ChildRun {
  // Everything the child wrote to its standard output.
  std::string output;
  bool exited = false;  // ended by exit(); exit_code is then valid
  int exit_code = -1;
  int signal = 0;          // the signal that ended it, if any
  bool timed_out = false;  // killed because the time limit passed
  // Killed because it wrote more than max_output bytes; output then holds
  // what came before.
  bool output_overflowed = false;
  bool cancelled = false;  // killed because the cancel flag was set
};

// What a run may add: variables for the child's environment ("NAME=value",
// replacing the program's own of that name) and a flag that, once set, ends
// the child within a tenth of a second.
struct ChildControl {
  std::vector<std::string> environment;
  const CancelFlag* cancel = nullptr;
};

// Starts program with args (not including the program itself) and waits
// until it ends, or until time_limit passes or it writes more than
// max_output bytes, when it is killed. Fails only when the program cannot be
// started.
Result<ChildRun> run_child(const std::filesystem::path& program,
                           const std::vector<std::string>& args,
                           std::chrono::milliseconds time_limit,
                           std::size_t max_output = std::numeric_limits<std::size_t>::max(),
                           const ChildControl& control = {});

}  // namespace orvane::platform
