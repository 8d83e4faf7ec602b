/*
 * Keeps a mutex-guarded map from call name to cancel flag. start registers a fresh flag, cancel
 * sets it, and finish removes the entry only while it still holds that same flag.
 */
#include "shell/call_registry.h"

namespace orvane::shell {

std::shared_ptr<const platform::CancelFlag> CallRegistry::start(const std::string& name) {
  auto flag = std::make_shared<platform::CancelFlag>();
  std::lock_guard lock(mutex_);
  calls_[name] = flag;
  return flag;
}

void CallRegistry::finish(const std::string& name,
                          const std::shared_ptr<const platform::CancelFlag>& flag) {
  std::lock_guard lock(mutex_);
  const auto it = calls_.find(name);
  // Comparing flags keeps an older call's answer from unregistering a newer call that reused the
  // name.
  if (it != calls_.end() && it->second == flag) calls_.erase(it);
}

bool CallRegistry::cancel(const std::string& name) {
  std::lock_guard lock(mutex_);
  const auto it = calls_.find(name);
  if (it == calls_.end()) return false;
  it->second->cancel();
  return true;
}

}  // namespace orvane::shell
