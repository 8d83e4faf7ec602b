/*
 * Tests the queue's order, isolation and cancel hand-off. A burst of 2000 calls must run one at a
 * time and in order. An exception or an unknown name must become an outcome without stopping the
 * thread. Bodies must run off the caller's thread, and a flag set from outside must end a running
 * call.
 */
#include "shell/command_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace orvane::shell {
namespace {

using commands::Reply;

TEST(CommandQueue, RunsABurstOneAtATimeInSubmissionOrder) {
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::string> ran;  // written on the command thread only
  std::vector<std::string> answered;
  std::mutex answered_mutex;
  {
    CommandQueue queue([&](const std::string& name, const nlohmann::json&) -> CommandOutcome {
      // A call that starts while another runs sees running above zero. The 50 ms sleep on call "0"
      // gives later calls time to overlap, if the queue allowed it.
      if (running.fetch_add(1) != 0) overlapped = true;
      if (name == "0") std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ran.push_back(name);
      running.fetch_sub(1);
      return Result<Reply>(Reply::of(name));
    });
    for (int i = 0; i < 2000; ++i) {
      queue.submit(std::to_string(i), nlohmann::json::object(), [&](CommandOutcome outcome) {
        std::lock_guard lock(answered_mutex);
        // Completions run on the command thread; the lock guards the list written there.
        answered.push_back((*outcome)->json.get<std::string>());
      });
    }
  }  // the destructor runs everything queued before it returns
  ASSERT_EQ(ran.size(), 2000u);
  // Both lists must hold 0..1999 in order, so answers also come back in submission order.
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(ran[i], std::to_string(i));
    ASSERT_EQ(answered[i], std::to_string(i));
  }
  EXPECT_FALSE(overlapped);
}

TEST(CommandQueue, AnExceptionBecomesAnErrorAndTheThreadGoesOn) {
  CommandQueue queue([](const std::string& name, const nlohmann::json&) -> CommandOutcome {
    if (name == "throws") throw std::runtime_error("boom");
    if (name == "unknown") return std::nullopt;
    return Result<Reply>(Reply::of(1));
  });
  // std::function needs a copyable callable and a promise is move-only, so the promise is shared
  // through a shared_ptr captured by value.
  auto submit = [&](std::string name) {
    auto promise = std::make_shared<std::promise<CommandOutcome>>();
    auto future = promise->get_future();
    queue.submit(std::move(name), {},
                 [promise](CommandOutcome o) { promise->set_value(std::move(o)); });
    return future;
  };
  auto thrown = submit("throws");
  auto unknown = submit("unknown");
  auto fine = submit("fine");
  const auto thrown_outcome = thrown.get();
  ASSERT_TRUE(thrown_outcome.has_value());
  // The exception's what() text is appended to the queue's fixed prefix.
  EXPECT_EQ(thrown_outcome->error(), "The command could not be completed: boom");
  // An unknown name yields nullopt rather than an error, and the call queued after it still runs.
  EXPECT_FALSE(unknown.get().has_value());
  EXPECT_TRUE(fine.get()->has_value());
}

TEST(CommandQueue, RunsOffTheSubmittingThread) {
  const auto caller = std::this_thread::get_id();
  std::promise<std::thread::id> ran_on;
  CommandQueue queue([&](const std::string&, const nlohmann::json&) -> CommandOutcome {
    ran_on.set_value(std::this_thread::get_id());
    return Result<Reply>(Reply::of(nullptr));
  });
  queue.submit("x", {}, {});
  EXPECT_NE(ran_on.get_future().get(), caller);
}

TEST(CommandQueue, ACancelReachesTheRunningCallWithoutWaitingForTheThread) {
  std::promise<void> started;
  CommandQueue queue(CallRunner([&](const std::string& name, const nlohmann::json&,
                                    const platform::CancelFlag* cancel) -> CommandOutcome {
    // The plain call reports whether its flag is null, checking submit's default argument.
    if (name == "plain") return Result<Reply>(Reply::of(cancel == nullptr));
    started.set_value();
    // Runs until cancelled: only a flag set from outside the thread ends it.
    while (!cancel->cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Result<Reply>(Reply::of("cancelled"));
  }));
  auto flag = std::make_shared<platform::CancelFlag>();
  std::promise<CommandOutcome> answered;
  queue.submit(
      "runs", {}, [&](CommandOutcome outcome) { answered.set_value(std::move(outcome)); }, flag);
  std::promise<CommandOutcome> plain;
  queue.submit("plain", {}, [&](CommandOutcome outcome) { plain.set_value(std::move(outcome)); });
  // Waiting for the body to start means the cancel reaches a call already running, not one still
  // queued.
  started.get_future().wait();
  flag->cancel();
  EXPECT_EQ((*answered.get_future().get())->json, "cancelled");
  // plain is queued behind runs, so it is answered only after the cancel ends that loop.
  EXPECT_EQ((*plain.get_future().get())->json, true) << "a call without a flag gets none";
}

}  // namespace
}  // namespace orvane::shell
