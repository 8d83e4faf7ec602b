#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

#include "platform/os_error.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace orvane::platform {
namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 60'000));
}

}  // namespace

Result<ChildRun> run_child(const std::filesystem::path& program,
                           const std::vector<std::string>& args,
                           std::chrono::milliseconds time_limit, std::size_t max_output,
                           const ChildControl& control) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(platform::os_error_text(errno));
  UniqueFd read_end{pipe_fds[0]};
  UniqueFd write_end{pipe_fds[1]};
  // In a process started with its standard descriptors closed the pipe may
  // land on 0 to 2, which the child's own set-up below would clobber.
  for (UniqueFd* end : {&read_end, &write_end}) {
    if (end->get() > 2) continue;
    const int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return fail(platform::os_error_text(errno));
    end->reset(moved);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigaddset(&signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  // A group of its own: ended as a whole below, and a Ctrl-C meant for the
  // program does not cut a helper's output short mid-frame.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> owned{program.string()};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The program's environment, with the run's own variables in place of
  // any of the same name.
  std::vector<char*> envp;
  std::vector<std::string> extra = control.environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view existing(*entry);
    const auto name = existing.substr(0, existing.find('=') + 1);
    const bool replaced = std::ranges::any_of(
        extra, [&](const std::string& e) { return std::string_view(e).starts_with(name); });
    if (!replaced) envp.push_back(*entry);
  }
  for (std::string& entry : extra) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int spawned =
      ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return fail(platform::os_error_text(spawned));
  write_end.reset();

  // The group id is the child's pid; killing the group also ends anything
  // the child started.
  const auto end_child = [pid] {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  };
  ChildRun run;
  const auto deadline = Clock::now() + time_limit;
  char chunk[1 << 16];
  const auto cancelled = [&control] {
    return control.cancel != nullptr && control.cancel->cancelled();
  };
  for (;;) {
    if (cancelled()) {
      run.cancelled = true;
      end_child();
      break;
    }
    pollfd entry{read_end.get(), POLLIN, 0};
    const int wait =
        control.cancel != nullptr ? std::min(remaining_ms(deadline), 100) : remaining_ms(deadline);
    const int ready = ::poll(&entry, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0 && Clock::now() >= deadline) {
      run.timed_out = true;
      end_child();
      break;
    }
    if (ready <= 0) continue;
    const ssize_t n = ::read(read_end.get(), chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    if (static_cast<std::size_t>(n) > max_output - run.output.size()) {
      run.output_overflowed = true;
      end_child();
      break;
    }
    run.output.append(chunk, static_cast<std::size_t>(n));
  }
  read_end.reset();

  // The child closes its output when it exits, so this wait is short; one
  // that closed its output and went on is still held to the deadline.
  int status = 0;
  for (auto pause = std::chrono::microseconds(50);;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    // ECHILD: something else reaped it (SIGCHLD ignored); the output tells.
    if (done < 0 && errno == ECHILD) return run;
    if (done < 0 && errno != EINTR) return fail(platform::os_error_text(errno));
    if (!run.timed_out && Clock::now() >= deadline) {
      run.timed_out = true;
      end_child();
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(10'000));
  }
  if (WIFEXITED(status)) {
    run.exited = true;
    run.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.signal = WTERMSIG(status);
  }
  return run;
}

}  // namespace orvane::platform
