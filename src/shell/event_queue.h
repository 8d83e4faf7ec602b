// The pending events of one page (the window's page, or one event stream of
// `serve`): an ordered, bounded queue between the threads that emit and the
// one that delivers.
//
// Emitters push from any thread; the deliverer takes everything pending as
// one batch, so a burst costs one delivery. The queue holds at most
// max_bytes of pending events: an emitter that finds it full waits for the
// deliverer (back-pressure on the running work rather than memory growth)
// and only an event that still does not fit after its patience is dropped.
// Dropped events are counted and the count travels with the next batch, so
// the page hears of a loss instead of missing events silently.
//
// Wire forms (the same objects for both transports):
//   {"topic": TOPIC, "payload": PAYLOAD}   one event
//   {"lost": N}                            N events before the next were dropped
// The window gets a batch as one JSON array, `serve` as lines of JSON.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvane::shell {

struct PushEvent {
  std::string topic;
  std::string payload_json;
};

struct EventBatch {
  std::uint64_t lost = 0;  // dropped before these events
  std::vector<PushEvent> events;
  bool empty() const { return lost == 0 && events.empty(); }
};

class EventQueue {
 public:
  explicit EventQueue(std::size_t max_bytes);
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // Adds event after those pending. Returns true when the queue had nothing
  // to deliver before: the deliverer needs waking. An event larger than
  // max_bytes on its own is accepted into an empty queue. After close() the
  // event is discarded.
  bool push(PushEvent event, std::chrono::milliseconds patience);
  // Everything pending, in order; the deliverer is then "delivering" until
  // delivered() is called (see wait_delivered).
  EventBatch take();
  void delivered();
  // Waits up to timeout for something to take, then takes it; nullopt when
  // nothing came or the queue is closed.
  std::optional<EventBatch> wait_take(std::chrono::milliseconds timeout);
  // Waits until what was pushed before this call has been taken and
  // delivered (or the queue closed); false on timeout.
  bool wait_delivered(std::chrono::milliseconds timeout);
  // Wakes every waiter; later events are discarded.
  void close();
  bool closed() const;

 private:
  static std::size_t size_of(const PushEvent& event);

  const std::size_t max_bytes_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<PushEvent> pending_;
  std::size_t pending_bytes_ = 0;
  std::uint64_t lost_ = 0;
  std::uint64_t pushed_ = 0;     // events accepted or lost so far
  std::uint64_t taken_ = 0;      // of those, taken by the deliverer
  std::uint64_t delivered_ = 0;  // of those, delivered
  bool closed_ = false;
};

// {"topic":...,"payload":...}; the payload is inserted as it is.
std::string encode_event(const PushEvent& event);
// The batch as a JSON array (the window).
std::string encode_batch_array(const EventBatch& batch);
// The batch as lines of JSON, each ending in a line feed (`serve`).
std::string encode_batch_lines(const EventBatch& batch);

}  // namespace orvane::shell
