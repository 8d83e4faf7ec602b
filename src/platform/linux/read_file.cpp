#include "platform/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"
#include "text/unicode.h"

namespace orvane::platform {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(os_error_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(os_error_text(errno));
  if (S_ISDIR(info.st_mode)) return fail(os_error_text(EISDIR));
  std::string bytes;
  // Documents run to tens of megabytes: one allocation instead of doubling.
  if (info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (bytes && !text::is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace orvane::platform
