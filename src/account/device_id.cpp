/*
 * Returns the installation's identifier kept in device-id in the library folder, creating the
 * folder first when it is missing. An existing file goes back through read_text_file exactly as
 * read, even when empty. Otherwise a new id is built from the wall-clock nanoseconds since the
 * epoch and the process id, and written with replace_file.
 */
#include "account/device_id.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"

namespace orvane::account {

Result<std::string> get_or_create_device_id(const std::filesystem::path& directory) {
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) return fail(platform::os_error_text(ec.value()));

  const auto file = directory / kDeviceIdFile;
  if (platform::file_exists(file)) return platform::read_text_file(file);

  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before the epoch would give a negative count, and so a '-' inside the number part
  // of the id.
  if (since_epoch.count() < 0) return fail("System time is before 1970-01-01 00:00:00 UTC");
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  std::string id = "desktop-" + std::to_string(nanos) + "-" + std::to_string(::getpid());
  if (auto written = platform::replace_file(file, id); !written) return fail(written.error());
  return id;
}

}  // namespace orvane::account
