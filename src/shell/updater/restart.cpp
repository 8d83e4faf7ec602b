/*
 * Starts the given executable as a separate process with posix_spawn, passing only its path as
 * argv[0] and this process's environment, and reports a spawn failure with strerror's text.
 */
#include "shell/updater/restart.h"

#include <spawn.h>

#include <cstring>
#include <string>

extern char** environ;

namespace orvane::updater {

Result<void> start_program(const std::filesystem::path& executable) {
  const std::string path = executable.string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t child = 0;
  if (const int error = posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, environ)) {
    return fail("Unable to restart Orvane Tutor: " + std::string(std::strerror(error)));
  }
  return {};
}

}  // namespace orvane::updater
