/*
 * Records allowed path texts in a mutex-guarded set that the local-file route checks with
 * contains.
 */
#include "platform/reader_scope.h"

namespace orvane::platform {

Result<void> AllowSet::allow_file(const std::string& path) {
  std::lock_guard lock(mutex_);
  paths_.insert(path);
  return {};
}

bool AllowSet::contains(std::string_view path) const {
  std::lock_guard lock(mutex_);
  return paths_.contains(std::string(path));
}

Result<void> expose_to_reader(ReaderScope& scope, const std::string& path) {
  if (auto allowed = scope.allow_file(path); !allowed) {
    // A refusal is reported with the scope's own text after a learner-facing prefix.
    return fail("Unable to expose the selected document to the reader: " + allowed.error());
  }
  return {};
}

}  // namespace orvane::platform
