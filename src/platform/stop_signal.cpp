/*
 * StopSignal is a one-way flag behind a mutex, plus an optional waker that runs under that same
 * lock. StopRegistry maps stream ids to shared signals. It remembers up to 32 ids stopped before
 * their stream started, so start() can hand back a signal that is already stopped. A stream pairs
 * start() with finish(), passing back the signal it got.
 */
#include "platform/stop_signal.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace orvane::platform {

void StopSignal::stop() {
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  stopped_ = true;
  // Under the lock, so the transfer cannot remove and destroy what the waker
  // touches while it runs.
  if (wake_) wake_();
}

bool StopSignal::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

void StopSignal::set_waker(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
  // A waker registered after the stop runs at once, so a transfer that starts waiting late is
  // still woken.
  if (stopped_ && wake_) wake_();
}

namespace {
constexpr std::size_t kRememberedStops = 32;
}  // namespace

std::shared_ptr<StopSignal> StopRegistry::start(const std::string& id) {
  auto signal = std::make_shared<StopSignal>();
  std::lock_guard lock(mutex_);
  // An early stop is used once: it is erased here, so a later start of the same id begins
  // unstopped.
  if (const auto early = std::ranges::find(stopped_early_, id); early != stopped_early_.end()) {
    stopped_early_.erase(early);
    signal->stop();
  }
  streams_[id] = signal;
  return signal;
}

void StopRegistry::finish(const std::string& id, const std::shared_ptr<StopSignal>& signal) {
  std::lock_guard lock(mutex_);
  const auto it = streams_.find(id);
  // Comparing pointers keeps an older stream that reused an id from removing the newer stream's
  // entry when it finishes.
  if (it != streams_.end() && it->second == signal) streams_.erase(it);
}

bool StopRegistry::stop(const std::string& id) {
  std::shared_ptr<StopSignal> signal;
  {
    std::lock_guard lock(mutex_);
    const auto it = streams_.find(id);
    if (it == streams_.end()) {
      stopped_early_.push_back(id);
      // The 33rd remembered id drops the oldest.
      if (stopped_early_.size() > kRememberedStops) stopped_early_.pop_front();
      return false;
    }
    signal = it->second;
  }
  // The stop happens after the registry lock is released, so a waker runs without the registry's
  // mutex held.
  signal->stop();
  return true;
}

void StopRegistry::stop_all() {
  std::vector<std::shared_ptr<StopSignal>> all;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, signal] : streams_) all.push_back(signal);
  }
  for (const auto& signal : all) signal->stop();
}

}  // namespace orvane::platform
