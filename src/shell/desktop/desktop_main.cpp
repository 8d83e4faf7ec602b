// orvane-tutor: the desktop program. No command-line options.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "shell/assets/embedded_assets.h"
#include "shell/desktop/desktop_shell.h"

namespace {

// Resolved now, while /proc/self/exe still names the file that started us:
// after an update replaced it, the link would name the old, deleted file.
std::filesystem::path executable_path(const char* argv0) {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) path = std::filesystem::absolute(argv0, ec);
  return path;
}

}  // namespace

int main(int, char** argv) {
  orvane::shell::DesktopOptions options;
  options.executable = executable_path(argv[0]);
  options.assets = &orvane::shell::embedded_assets();
  auto status = orvane::shell::run_desktop(1, argv, std::move(options));
  std::fflush(nullptr);
  if (!status) {
    std::cerr << "error while running Orvane Tutor desktop: " << status.error() << std::endl;
    _exit(101);
  }
  // No shutdown work: a command may still be running on its thread.
  _exit(*status);
}
