/*
 * Reports whether a path exists through stat, which follows symbolic links, and removes a file
 * without reporting unlink's result.
 */
#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

namespace orvane::platform {

bool file_exists(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

void remove_file_quietly(const std::filesystem::path& path) {
  ::unlink(path.c_str());
}

}  // namespace orvane::platform
