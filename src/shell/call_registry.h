// The calls a page may still cancel, by the name the page gave them.
//
// A transport registers a call when it hands it to the command thread and
// forgets it when the answer goes back; the control path (the window's
// control handler on the main thread, a `serve` connection thread) cancels by
// name at once, whatever the command thread is doing. A call may be
// cancelled while it still waits in the queue: its body then starts
// cancelled. Any thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/push_channel.h"

namespace orvane::shell {

class CallRegistry {
 public:
  // The flag the call's body reads. A name still registered (a page that
  // reused it) gets a fresh flag; the older call keeps its own.
  std::shared_ptr<const platform::CancelFlag> start(const std::string& name);
  // Forgets the call, if flag is still the one registered under name.
  void finish(const std::string& name, const std::shared_ptr<const platform::CancelFlag>& flag);
  // False when no call of that name is registered (already answered, or
  // never sent).
  bool cancel(const std::string& name);

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<platform::CancelFlag>, std::less<>> calls_;
};

}  // namespace orvane::shell
