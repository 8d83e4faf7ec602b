// The push channel of `serve`: every event stream a page opened
// (GET /__events), each with its own pending queue.
//
// emit() hands the event to every open stream; the stream's connection
// thread (httplib's, not the command thread) writes what is pending as lines
// of JSON each time it wakes. A stream whose page stops reading fills its
// queue and then slows the emitter only for the queue's patience per event
// before its events are counted as lost; the page's end of a stream is
// noticed at the next write, at the latest one heartbeat later.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/push_channel.h"
#include "shell/event_queue.h"

namespace orvane::cli {

class EventStreams final : public platform::EventSink {
 public:
  // Pending bytes per stream, and how long an emitter waits for a full one.
  static constexpr std::size_t kStreamBytes = std::size_t{4} << 20;
  static constexpr std::chrono::milliseconds kPatience{2000};

  void emit(std::string_view topic, std::string payload_json) override;

  std::shared_ptr<shell::EventQueue> open();
  void close(const std::shared_ptr<shell::EventQueue>& stream);
  // Ends every stream (the server is stopping).
  void close_all();
  // Waits until every stream has written what was emitted before the call,
  // so a command's answer does not overtake its own events; false when a
  // stream did not get there in time.
  bool wait_written(std::chrono::milliseconds timeout);

 private:
  std::vector<std::shared_ptr<shell::EventQueue>> snapshot();

  std::mutex mutex_;
  std::vector<std::shared_ptr<shell::EventQueue>> streams_;
};

}  // namespace orvane::cli
