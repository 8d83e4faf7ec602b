#include "platform/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/os_error.h"
#include "platform/unique_fd.h"
#include "text/unicode.h"

namespace orvane::platform {
namespace {

constexpr std::string_view kNotRegular = "Not a regular file";

// Opens path for reading, refusing anything but a regular file. O_NONBLOCK
// keeps the open of a FIFO without a writer from waiting; regular files
// ignore the flag.
Result<UniqueFd> open_regular(const std::filesystem::path& path, struct stat& info) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return fail(os_error_text(errno));
  if (::fstat(fd.get(), &info) != 0) return fail(os_error_text(errno));
  if (S_ISDIR(info.st_mode)) return fail(os_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return fail(std::string(kNotRegular));
  return fd;
}

}  // namespace

Result<void> check_regular_file(const std::filesystem::path& path) {
  struct stat info {};
  auto fd = open_regular(path, info);
  if (!fd) return fail(fd.error());
  return {};
}

Result<std::string> read_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  struct stat info {};
  auto fd = open_regular(path, info);
  if (!fd) return fail(fd.error());
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return fail(std::string(kFileTooLarge));
  std::string bytes;
  // Documents run to tens of megabytes: one allocation instead of doubling.
  if (info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    // A file that grows while it is read is held to the same cap.
    if (static_cast<std::uint64_t>(n) > max_bytes - bytes.size()) {
      return fail(std::string(kFileTooLarge));
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

Result<std::string> read_text_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto bytes = read_file(path, max_bytes);
  if (bytes && !text::is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace orvane::platform
