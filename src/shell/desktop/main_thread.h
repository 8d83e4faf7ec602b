// Hands work to the GTK main thread from any thread.
#pragma once

#include <functional>

namespace orvane::shell {

// Queues fn on the default main context; it runs on the thread running the
// GTK main loop, after the events already queued.
void run_on_main(std::function<void()> fn);

}  // namespace orvane::shell
