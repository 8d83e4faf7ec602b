// The push channel as running work sees it: events for the page (a topic and
// a small JSON payload) and the page's cancel of the call being run.
//
// The transports provide both. The desktop window delivers events to the
// page at most once per frame, `serve` writes them to the page's event
// stream; a cancel is handled by the transport the moment it arrives (never
// queued behind the command thread) and only sets a flag that the running
// work polls. Work given no channel emits into nothing and is never
// cancelled, so a body needs no check for a missing sink.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "platform/stop_signal.h"

namespace orvane::platform {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Any thread. payload_json is JSON text made by our own code (it is passed
  // on without being parsed again). Events emitted from one thread reach the
  // page in that order. May wait a short while when the page is far behind,
  // so the pending events stay bounded; never call it holding a lock the
  // page's delivery needs.
  virtual void emit(std::string_view topic, std::string payload_json) = 0;
};

// Set once by a transport's control path, read by the running work.
class CancelFlag {
 public:
  void cancel() { cancelled_.store(true, std::memory_order_release); }
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> cancelled_ = false;
};

// What one running call is given; both parts may be absent. The pointees
// outlive the call.
struct CallChannel {
  EventSink* events = nullptr;
  const CancelFlag* cancel = nullptr;
  // The transport's running streams, stopped by id from its control path.
  StopRegistry* streams = nullptr;

  void emit(std::string_view topic, std::string payload_json) const {
    if (events != nullptr) events->emit(topic, std::move(payload_json));
  }
  bool cancelled() const { return cancel != nullptr && cancel->cancelled(); }
};

}  // namespace orvane::platform
