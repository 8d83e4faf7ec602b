// Feeds arbitrary bytes to what the page can send the shell: a bridge
// message, a control message, and a local-file URL path checked against the
// allow-set.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/reader_scope.h"
#include "shell/bridge_message.h"
#include "shell/local_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto call = orvane::shell::parse_bridge_call(input)) (void)call->command.size();
  // The control handler's message: a cancel names a call by a plain number.
  if (auto cancel = orvane::shell::parse_bridge_cancel(input)) (void)*cancel;
  if (auto job = orvane::shell::parse_job_cancel(input)) (void)*job;

  // Filled in place: the set holds a mutex, so it cannot be returned.
  static orvane::platform::AllowSet allowed;
  static const bool filled = allowed.allow_file("/tmp/allowed file.md").has_value();
  (void)filled;
  const orvane::shell::LocalFileRules rules{.allowed = &allowed, .resource_dir = "/usr/share"};
  if (auto path = orvane::shell::allowed_local_file(rules, input)) {
    // Only the exposed text itself, or a file below the resource directory.
    if (*path != "/tmp/allowed file.md" && !path->starts_with("/usr/share/")) __builtin_trap();
    if (path->find('\0') != std::string::npos) __builtin_trap();
  }
  return 0;
}
