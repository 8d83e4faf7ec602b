/*
 * Fans each emitted event out to every open event queue. The mutex guards only the list of queues,
 * and emit, close_all and wait_written work on a snapshot copy of the shared pointers. This lets
 * queues be opened or closed while a push or a wait is blocked.
 */
#include "cli/event_streams.h"

#include <algorithm>

namespace orvane::cli {

std::vector<std::shared_ptr<shell::EventQueue>> EventStreams::snapshot() {
  std::lock_guard lock(mutex_);
  return streams_;
}

void EventStreams::emit(std::string_view topic, std::string payload_json) {
  // Pushed outside the lock: a full stream may make this wait, and opening
  // or closing another stream must not wait with it.
  const auto streams = snapshot();
  for (std::size_t i = 0; i < streams.size(); ++i) {
    shell::PushEvent event{std::string(topic),
                           i + 1 == streams.size() ? std::move(payload_json) : payload_json};
    streams[i]->push(std::move(event), kPatience);
  }
}

std::shared_ptr<shell::EventQueue> EventStreams::open() {
  auto stream = std::make_shared<shell::EventQueue>(kStreamBytes);
  std::lock_guard lock(mutex_);
  streams_.push_back(stream);
  return stream;
}

void EventStreams::close(const std::shared_ptr<shell::EventQueue>& stream) {
  stream->close();
  std::lock_guard lock(mutex_);
  std::erase(streams_, stream);
}

void EventStreams::close_all() {
  for (const auto& stream : snapshot()) close(stream);
}

bool EventStreams::wait_written(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool all = true;
  for (const auto& stream : snapshot()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // All queues share one deadline; calling wait_delivered before "&& all" still waits on every
    // queue after one has failed.
    all = stream->wait_delivered(std::max(left, std::chrono::milliseconds(0))) && all;
  }
  return all;
}

}  // namespace orvane::cli
