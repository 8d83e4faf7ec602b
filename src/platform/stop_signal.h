// The learner's Stop for a running streamed answer, and the streams a page
// may stop by the id it gave them.
//
// A transfer waiting on the network registers a waker, so a stop ends the
// wait at once rather than at the next poll; the control path (the window's
// control handler, a `serve` connection thread) calls stop() on arrival,
// whatever the command thread is doing.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace orvane::platform {

class StopSignal {
 public:
  // Any thread; the second and later calls do nothing.
  void stop();
  bool stopped() const;
  // wake runs (on the stopping thread) when stop() is called, or at once when
  // it already was; an empty function removes the waker. The waker must stay
  // callable until it is removed.
  void set_waker(std::function<void()> wake);

 private:
  mutable std::mutex mutex_;
  bool stopped_ = false;
  std::function<void()> wake_;
};

class StopRegistry {
 public:
  // The signal of a new stream; an id still running (a page that reused it)
  // gets a fresh signal, the older stream keeps its own.
  std::shared_ptr<StopSignal> start(const std::string& id);
  // Forgets the stream, if signal is still the one registered under id.
  void finish(const std::string& id, const std::shared_ptr<StopSignal>& signal);
  // False when no stream of that id runs; stopping one that ended is no
  // error. The id is remembered a while, so a stream whose command still
  // waited behind another when its Stop came starts stopped.
  bool stop(const std::string& id);
  // Ends every running stream (a transport going away).
  void stop_all();

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<StopSignal>, std::less<>> streams_;
  std::deque<std::string> stopped_early_;  // the last few ids stopped before they ran
};

}  // namespace orvane::platform
