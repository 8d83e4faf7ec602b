/*
 * A mutex-guarded deque of pending events with a running byte total, plus the JSON encoders for a
 * taken batch. Emitters call push, which may block on the condition variable until a take frees
 * room. The deliverer calls wait_take or take, then delivered once the batch has gone out.
 * wait_delivered compares the running counters pushed_, taken_ and delivered_, and close sets the
 * flag that every wait predicate checks.
 */
#include "shell/event_queue.h"

#include <nlohmann/json.hpp>

namespace orvane::shell {

EventQueue::EventQueue(std::size_t max_bytes) : max_bytes_(max_bytes) {}

// For topic "t" and payload {"n":0} this is 1 + 7 + sizeof(PushEvent).
std::size_t EventQueue::size_of(const PushEvent& event) {
  // The strings' bytes and their bookkeeping.
  return event.topic.size() + event.payload_json.size() + sizeof(PushEvent);
}

bool EventQueue::push(PushEvent event, std::chrono::milliseconds patience) {
  const std::size_t size = size_of(event);
  std::unique_lock lock(mutex_);
  if (closed_) return false;
  const auto fits = [&] {
    return closed_ || pending_.empty() || pending_bytes_ + size <= max_bytes_;
  };
  // The wait ends early once the predicate holds, and a take always empties the queue, so any take
  // makes room.
  if (!fits()) changed_.wait_for(lock, patience, fits);
  if (closed_) return false;
  // Counted before the room check, so a dropped event also raises the target of wait_delivered;
  // take adds lost_ to taken_ to keep the counters level.
  ++pushed_;
  if (!fits()) {
    ++lost_;
    return false;  // the deliverer is already due: the queue is full
  }
  // A pending loss count means a batch is already due, so this push wakes no one.
  const bool was_idle = pending_.empty() && lost_ == 0;
  pending_bytes_ += size;
  pending_.push_back(std::move(event));
  lock.unlock();
  changed_.notify_all();
  return was_idle;
}

EventBatch EventQueue::take() {
  EventBatch batch;
  {
    std::lock_guard lock(mutex_);
    batch.lost = lost_;
    batch.events.assign(std::make_move_iterator(pending_.begin()),
                        std::make_move_iterator(pending_.end()));
    taken_ += lost_ + pending_.size();
    pending_.clear();
    pending_bytes_ = 0;
    lost_ = 0;
  }
  changed_.notify_all();  // emitters waiting for room
  return batch;
}

void EventQueue::delivered() {
  {
    std::lock_guard lock(mutex_);
    // Marks every taken event as delivered, the lost ones included.
    delivered_ = taken_;
  }
  changed_.notify_all();
}

std::optional<EventBatch> EventQueue::wait_take(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(mutex_);
    const bool ready =
        changed_.wait_for(lock, timeout, [&] { return closed_ || !pending_.empty() || lost_ > 0; });
    if (!ready || closed_) return std::nullopt;
  }
  return take();
}

bool EventQueue::wait_delivered(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = pushed_;
  return changed_.wait_for(lock, timeout, [&] { return closed_ || delivered_ >= target; });
}

void EventQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    pending_.clear();
    pending_bytes_ = 0;
  }
  changed_.notify_all();
}

bool EventQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::string encode_event(const PushEvent& event) {
  return "{\"topic\":" + nlohmann::json(event.topic).dump() + ",\"payload\":" + event.payload_json +
         "}";
}

std::string encode_batch_array(const EventBatch& batch) {
  std::string out = "[";
  if (batch.lost > 0) out += "{\"lost\":" + std::to_string(batch.lost) + "}";
  for (const PushEvent& event : batch.events) {
    // A comma goes in once anything follows the '[', whether that is the lost object or an earlier
    // event.
    if (out.size() > 1) out += ',';
    out += encode_event(event);
  }
  out += ']';
  return out;
}

std::string encode_batch_lines(const EventBatch& batch) {
  std::string out;
  if (batch.lost > 0) out += "{\"lost\":" + std::to_string(batch.lost) + "}\n";
  for (const PushEvent& event : batch.events) {
    out += encode_event(event);
    out += '\n';
  }
  return out;
}

}  // namespace orvane::shell
