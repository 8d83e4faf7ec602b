// The push channel in the desktop window: events for the page, delivered at
// most once per frame.
//
// Emitters (the command thread, the updater's worker) push into one bounded
// queue (shell/event_queue.h). The first event into an idle queue asks the
// main thread for a delivery; the main thread waits out the rest of the
// frame, takes everything pending and evaluates one script that hands the
// batch, as one JSON text, to the window's relay (bridge_relay.h), which
// posts it to the page's main world. While that evaluation is in flight the
// next batch keeps gathering, so a page that is busy costs back-pressure on
// the emitters instead of a growing pile of scripts.
//
// An answer (a command's, the updater's) must not overtake the events its
// work emitted: whoever returns one calls flush() first on the main thread,
// which delivers what is pending at once. The object lives as long as the
// window's shell. Main thread only, except emit().
#pragma once

#include <webkit/webkit.h>

#include <chrono>

#include "platform/push_channel.h"
#include "shell/event_queue.h"

namespace orvane::shell {

class PageEvents final : public platform::EventSink {
 public:
  // Pending bytes held for the page, and how long an emitter waits for room.
  static constexpr std::size_t kPendingBytes = std::size_t{4} << 20;
  static constexpr std::chrono::milliseconds kPatience{2000};
  static constexpr std::chrono::milliseconds kFrame{16};

  PageEvents();
  ~PageEvents() override;
  PageEvents(const PageEvents&) = delete;
  PageEvents& operator=(const PageEvents&) = delete;

  void set_view(WebKitWebView* view) { view_ = view; }
  void emit(std::string_view topic, std::string payload_json) override;
  void flush();

 private:
  void schedule();
  void deliver();
  static void on_evaluated(GObject* view, GAsyncResult* result, gpointer self);

  EventQueue queue_;
  WebKitWebView* view_ = nullptr;  // owned by the window
  guint timer_ = 0;
  int in_flight_ = 0;  // evaluations the web process has not finished
  std::chrono::steady_clock::time_point last_delivery_{};
};

}  // namespace orvane::shell
