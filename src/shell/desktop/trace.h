// Milestones of the window's start-up and work (the web view's loads, each
// asset served, each command answered), reported to whoever set a trace:
// the benchmark's probe. The program sets none, and then nothing is done.
#pragma once

#include <functional>
#include <string_view>

namespace orvane::shell {

using Trace = std::function<void(std::string_view event)>;

inline void note(const Trace& trace, std::string_view event) {
  if (trace) trace(event);
}

}  // namespace orvane::shell
