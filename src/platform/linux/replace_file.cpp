#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace orvane::platform {
namespace {

// Closes the descriptor and, unless released, removes the half-written file.
class TemporaryFile {
 public:
  TemporaryFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  TemporaryFile(TemporaryFile&& other) noexcept
      : fd_(std::move(other.fd_)),
        path_(std::move(other.path_)),
        kept_(std::exchange(other.kept_, true)) {}
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  ~TemporaryFile() {
    fd_.reset();
    if (!kept_) ::unlink(path_.c_str());
  }

  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }
  // close() reports the late write errors of some file systems (NFS).
  Result<void> close() {
    if (::close(fd_.release()) != 0) return fail(os_error_text(errno));
    return {};
  }
  void keep() { kept_ = true; }

 private:
  UniqueFd fd_;
  std::filesystem::path path_;
  bool kept_ = false;
};

// O_EXCL on a fresh name: never opens a file someone else put there. Created
// with 0666 so the umask shapes the mode as for any file the program writes.
Result<TemporaryFile> create_beside(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path folder = target.parent_path();
  for (int attempt = 0;; ++attempt) {
    const std::string name = "." + target.filename().string() + "." + std::to_string(::getpid()) +
                             "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
    const std::filesystem::path path = folder / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return TemporaryFile(fd, path);
    if (errno != EEXIST || attempt == 100) return fail(os_error_text(errno));
  }
}

Result<void> write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

Result<void> replace_file(const std::filesystem::path& chosen, std::string_view text) {
  std::filesystem::path target = chosen;
  std::error_code ec;
  if (std::filesystem::is_symlink(target, ec)) {
    target = std::filesystem::weakly_canonical(target, ec);
    if (ec) return fail(os_error_text(ec.value()));
  }
  auto file = create_beside(target);
  if (!file) return fail(file.error());

  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    if (::fchmod(file->fd(), existing.st_mode & 07777) != 0) return fail(os_error_text(errno));
  }
  if (auto written = write_all(file->fd(), text); !written) return written;
  // On the disk before the rename, or a crash could leave an empty file
  // under the target's name.
  if (::fsync(file->fd()) != 0) return fail(os_error_text(errno));
  if (auto closed = file->close(); !closed) return closed;
  if (::rename(file->path().c_str(), target.c_str()) != 0) return fail(os_error_text(errno));
  file->keep();
  return {};
}

}  // namespace orvane::platform
