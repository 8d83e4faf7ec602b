/*
 * Reads whole files through POSIX calls: read_file_bytes returns the raw bytes or the operating
 * system's error text, and read_plain_text adds a UTF-8 check on top.
 */
#include "ingest/extract/plain_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os_error.h"
#include "text/unicode.h"

namespace orvane::ingest {
Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  // O_CLOEXEC keeps this descriptor from passing into programs started by exec while the file is
  // open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(platform::os_error_text(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int code = errno;
    ::close(fd);
    return fail(platform::os_error_text(code));
  }
  // Opening a directory read-only succeeds, so directories are refused here with the EISDIR text.
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    return fail(platform::os_error_text(EISDIR));
  }
  std::string bytes;
  // The size is only a reservation hint. The loop reads until read returns 0, so a file whose size
  // differs from st_size is still read whole.
  if (info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A read interrupted by a signal is retried instead of failing the whole file.
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return fail(platform::os_error_text(code));
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

Result<std::string> read_plain_text(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return bytes;
  if (!text::is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace orvane::ingest
