/*
 * Gives each test its own HOME and runs the CLI binary as a child process. TempHome saves HOME and
 * USERPROFILE, creates a folder with mkdtemp, points HOME at it and unsets USERPROFILE. Its
 * destructor restores permissions, deletes the tree and puts both variables back, unsetting any
 * that were absent before. run_cli passes the current environment to the child, so the CLI sees
 * whatever HOME a live TempHome has set. It feeds stdin from a thread and collects stdout and
 * stderr.
 */
#include "support/temp_home.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace orvane::test_support {
namespace {

// nullopt keeps an unset variable apart from one set to an empty string, so restore_env can bring
// back either state.
std::optional<std::string> get_env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void restore_env(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

// Reads until end of file or an error, then closes fd. A pipe reaches end of file only once every
// holder of its write end has closed it.
std::string drain(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

}  // namespace

TempHome::TempHome() : old_home_(get_env("HOME")), old_profile_(get_env("USERPROFILE")) {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvane-home-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  setenv("HOME", path_.c_str(), 1);
  unsetenv("USERPROFILE");
}

TempHome::~TempHome() {
  std::error_code ec;
  // Tests may remove permissions; give them back so the tree can go.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  // Adds owner permissions back to each entry in the tree. ec is shared, so the walk stops at the
  // first error, and the remove_all that follows reports nothing; the destructor does not throw.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
  restore_env("HOME", old_home_);
  restore_env("USERPROFILE", old_profile_);
}

// relative is appended to the home path and missing parent folders are created. The file is
// replaced with bytes in binary mode, and write errors are not reported.
std::filesystem::path TempHome::write_file(const std::string& relative,
                                           const std::string& bytes) const {
  const auto file = path_ / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

CliRun run_cli(const std::vector<std::string>& args, const std::string& stdin_text) {
  int in[2], out[2], err[2];
  // in feeds the child's stdin, while out and err carry its stdout and stderr. Index 0 is each
  // pipe's read end and index 1 its write end.
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // After the dup2 calls onto 0, 1 and 2, the child closes every original descriptor. If it kept
  // in[1], its own stdin would never reach end of file.
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
    posix_spawn_file_actions_addclose(&actions, fd);
  }
  // argv[0] is the binary path itself, followed by args and the null terminator posix_spawn needs.
  // The pointers stay valid while argv_text lives.
  std::vector<std::string> argv_text{ORVANE_CLI_PATH};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, ORVANE_CLI_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the ends it does not use. While out[1] or err[1] stayed open here, drain
  // would never see end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) throw std::runtime_error("posix_spawn failed");
  // stdin is written on one thread and stderr read on another while stdout is read here. A child
  // that fills one pipe while the parent blocks on a different one therefore cannot stall both.
  std::thread writer([fd = in[1], stdin_text] {
    std::size_t done = 0;
    while (done < stdin_text.size()) {
      const ssize_t n = write(fd, stdin_text.data() + done, stdin_text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(fd);
  });
  CliRun run;
  std::thread err_reader([&] { run.err = drain(err[0]); });
  run.out = drain(out[0]);
  err_reader.join();
  writer.join();
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by signal n reports 128 + n, as shells do: SIGKILL (9) gives 137.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace orvane::test_support
