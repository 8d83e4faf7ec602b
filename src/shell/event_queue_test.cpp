/*
 * Exercises EventQueue across threads: per-emitter order, the wake-up result of push,
 * back-pressure and loss counting, oversized events, delivery waits, close, and both wire
 * encodings. The byte bounds are built from size_of's formula, so a queue can be made to hold
 * exactly one or two small events.
 */
#include "shell/event_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

namespace orvane::shell {
namespace {

using std::chrono::milliseconds;

// The payload is {"n":N}, which is 7 bytes for N from 0 to 9; the size tests rely on that figure.
PushEvent numbered(const std::string& topic, int n) {
  return {topic, "{\"n\":" + std::to_string(n) + "}"};
}

int number_of(const PushEvent& event) {
  return nlohmann::json::parse(event.payload_json).at("n").get<int>();
}

TEST(EventQueue, EachEmitterKeepsItsOrderAcrossBatches) {
  // A 1 MiB bound and a 5 second patience leave room for every event, so the loop expects no loss.
  EventQueue queue(std::size_t{1} << 20);
  constexpr int kEach = 2000;
  auto emit = [&](const std::string& topic) {
    for (int i = 0; i < kEach; ++i) queue.push(numbered(topic, i), milliseconds(5000));
  };
  std::thread a(emit, "a");
  std::thread b(emit, "b");
  std::map<std::string, int> next;
  int received = 0;
  while (received < 2 * kEach) {
    auto batch = queue.wait_take(milliseconds(5000));
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->lost, 0u);
    for (const auto& event : batch->events) {
      // Order is only kept within one emitter, so each topic is checked against its own next
      // number.
      ASSERT_EQ(number_of(event), next[event.topic]) << event.topic;
      ++next[event.topic];
      ++received;
    }
    queue.delivered();
  }
  a.join();
  b.join();
}

TEST(EventQueue, OnlyThePushIntoAnIdleQueueWakesTheDeliverer) {
  EventQueue queue(1024);
  EXPECT_TRUE(queue.push(numbered("t", 0), milliseconds(0)));
  EXPECT_FALSE(queue.push(numbered("t", 1), milliseconds(0)));
  EXPECT_EQ(queue.take().events.size(), 2u);
  // After a take the queue is idle again, so the following push reports true.
  EXPECT_TRUE(queue.take().empty());
  EXPECT_TRUE(queue.push(numbered("t", 2), milliseconds(0)));
}

TEST(EventQueue, AFullQueueMakesTheEmitterWaitRatherThanDrop) {
  // Exactly two events fit: a third needs pending_bytes_ + one <= 2 * one, which fails until take
  // empties the queue.
  const std::size_t one = sizeof(PushEvent) + 1 + 7;  // topic "t", payload {"n":0}
  EventQueue queue(2 * one);
  queue.push(numbered("t", 0), milliseconds(0));
  queue.push(numbered("t", 1), milliseconds(0));
  auto third = std::async(std::launch::async,
                          [&] { return queue.push(numbered("t", 2), milliseconds(10000)); });
  EXPECT_EQ(third.wait_for(milliseconds(100)), std::future_status::timeout) << "it waits for room";
  const auto first = queue.take();
  EXPECT_EQ(first.events.size(), 2u);
  // It entered an empty queue with no loss pending, so push reported an idle queue.
  EXPECT_TRUE(third.get()) << "the queue was idle again when it got in";
  const auto second = queue.take();
  ASSERT_EQ(second.events.size(), 1u);
  EXPECT_EQ(number_of(second.events[0]), 2);
  EXPECT_EQ(second.lost, 0u);
}

TEST(EventQueue, EventsThatFindNoRoomInTimeAreCountedAndReported) {
  const std::size_t one = sizeof(PushEvent) + 1 + 7;
  EventQueue queue(one);
  queue.push(numbered("t", 0), milliseconds(0));
  // With room for one event, each of these pushes waits 1 ms, still does not fit, and is counted
  // in lost_.
  queue.push(numbered("t", 1), milliseconds(1));
  queue.push(numbered("t", 2), milliseconds(1));
  const auto batch = queue.take();
  EXPECT_EQ(batch.lost, 2u);
  EXPECT_EQ(encode_batch_array(batch), R"([{"lost":2},{"topic":"t","payload":{"n":0}}])");
  EXPECT_EQ(encode_batch_lines(batch), "{\"lost\":2}\n{\"topic\":\"t\",\"payload\":{\"n\":0}}\n");
  // take reset lost_, so the queue counts as idle again.
  EXPECT_TRUE(queue.push(numbered("t", 3), milliseconds(0))) << "the loss was reported";
}

TEST(EventQueue, AnEventLargerThanTheBoundStillPassesAlone) {
  EventQueue queue(8);
  // Accepted because fits() is true for an empty queue whatever the event's size.
  EXPECT_TRUE(queue.push({"t", "\"" + std::string(100, 'x') + "\""}, milliseconds(0)));
  EXPECT_EQ(queue.take().events.size(), 1u);
}

TEST(EventQueue, WaitDeliveredWaitsForWhatWasPushedBefore) {
  EventQueue queue(1024);
  // pushed_ and delivered_ are both 0, so the target is met at once.
  EXPECT_TRUE(queue.wait_delivered(milliseconds(0))) << "nothing pushed yet";
  queue.push(numbered("t", 0), milliseconds(0));
  EXPECT_FALSE(queue.wait_delivered(milliseconds(20)));
  auto waiting =
      std::async(std::launch::async, [&] { return queue.wait_delivered(milliseconds(10000)); });
  queue.take();
  EXPECT_EQ(waiting.wait_for(milliseconds(50)), std::future_status::timeout)
      << "taken is not yet delivered";
  // delivered() copies taken_ into delivered_, which reaches the waiter's target of one.
  queue.delivered();
  EXPECT_TRUE(waiting.get());
}

TEST(EventQueue, CloseWakesEveryWaiterAndDiscardsLaterEvents) {
  EventQueue queue(1024);
  auto taker = std::async(std::launch::async, [&] { return queue.wait_take(milliseconds(10000)); });
  // Gives the taker time to block in wait_take before close wakes it.
  std::this_thread::sleep_for(milliseconds(20));
  queue.close();
  EXPECT_FALSE(taker.get());
  EXPECT_FALSE(queue.push(numbered("t", 0), milliseconds(0)));
  // Nothing is pending: close cleared the queue and the later push was discarded.
  EXPECT_TRUE(queue.take().empty());
  EXPECT_TRUE(queue.closed());
}

TEST(EventQueue, TopicsAreJsonEscapedAndPayloadsPassedAsTheyAre) {
  EXPECT_EQ(encode_event({"a\"b\n", R"({"x":[1,2]})"}),
            R"({"topic":"a\"b\n","payload":{"x":[1,2]}})");
  EXPECT_EQ(encode_batch_array({}), "[]");
  EXPECT_EQ(encode_batch_lines({}), "");
}

}  // namespace
}  // namespace orvane::shell
