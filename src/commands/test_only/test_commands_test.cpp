/*
 * Tests the test-only command through dispatch_with_test_commands, using a sink that records each
 * event and can set a cancel flag after a chosen number of events. The tests check numbering and
 * order, stopping at a cancel, and running with no sink. They also check that neither the shipped
 * table nor its TypeScript map knows the test command.
 */
#include "commands/test_only/test_commands.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "commands/table.h"

namespace orvane::commands {
namespace {

// Records each event under a mutex and keeps the payload parsed, so tests compare JSON values
// rather than strings.
struct RecordingSink final : platform::EventSink {
  void emit(std::string_view topic, std::string payload_json) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::string(topic), Json::parse(payload_json));
    // The cancel is set inside emit, after the event is stored, so the event that reaches
    // cancel_after is itself counted in emitted.
    if (cancel_after && events.size() == *cancel_after) cancel->cancel();
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, Json>> events;
  std::optional<std::size_t> cancel_after;
  platform::CancelFlag* cancel = nullptr;
};

TEST(TestOnlyCommands, EmitTestEventsEmitsNumberedEventsInOrder) {
  RecordingSink sink;
  CommandContext context;
  context.call.events = &sink;
  auto reply = dispatch_with_test_commands(context, "emit_test_events", Json{{"count", 1000}});
  ASSERT_TRUE(reply && *reply);
  EXPECT_EQ((*reply)->json, (Json{{"emitted", 1000}, {"cancelled", false}}));
  ASSERT_EQ(sink.events.size(), 1000u);
  for (std::size_t i = 0; i < sink.events.size(); ++i) {
    ASSERT_EQ(sink.events[i].first, kTestEventsTopic);
    ASSERT_EQ(sink.events[i].second, (Json{{"n", i}}));
  }
}

TEST(TestOnlyCommands, EmitTestEventsStopsAtACancel) {
  platform::CancelFlag flag;
  RecordingSink sink;
  sink.cancel_after = 3;
  sink.cancel = &flag;
  CommandContext context;
  context.call = {.events = &sink, .cancel = &flag};
  // Without the cancel this would take over an hour.
  auto reply = dispatch_with_test_commands(context, "emit_test_events",
                                           Json{{"count", 1000000}, {"pauseMs", 5}});
  ASSERT_TRUE(reply && *reply);
  // Three events go out, and the cancel is seen at the check before the fourth.
  EXPECT_EQ((*reply)->json, (Json{{"emitted", 3}, {"cancelled", true}}));
}

TEST(TestOnlyCommands, ANoSinkBodyRunsAndTheShippedTableHasNoTestCommand) {
  CommandContext context;
  // No sink is set here, yet the reply still reports all 5 events as emitted.
  auto reply = dispatch_with_test_commands(context, "emit_test_events", Json{{"count", 5}});
  ASSERT_TRUE(reply && *reply);
  EXPECT_EQ((*reply)->json.at("emitted"), 5);
  // The rest of the table is still reached through the test dispatch.
  EXPECT_FALSE(dispatch_with_test_commands(context, "no_such_command", Json::object()));
  for (const Command& test_command : test_only_commands()) {
    EXPECT_EQ(find_command(test_command.name), nullptr) << test_command.name;
    // The generated TypeScript command map is searched as plain text for the command's name.
    EXPECT_EQ(typescript_command_map().find(std::string(test_command.name)), std::string::npos);
  }
}

}  // namespace
}  // namespace orvane::commands
