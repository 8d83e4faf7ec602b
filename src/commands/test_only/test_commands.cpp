/*
 * Defines the test-only emit_test_events command and a dispatcher that tries the test commands
 * before the shipped table. The command loops up to count times and checks the call's cancel
 * before each event. From the second event on it also checks while it pauses. Each event carries a
 * numbered JSON payload on kTestEventsTopic, and the reply reports how many went out and whether a
 * cancel stopped the loop.
 */
#include "commands/test_only/test_commands.h"

#include <chrono>
#include <thread>

#include "commands/table.h"

namespace orvane::commands {
namespace {

// Both fields are optional and bound by name through fields; a missing one takes its default in
// emit_test_events.
struct EmitTestEventsArgs {
  std::optional<std::uint64_t> count;
  std::optional<std::uint64_t> pause_ms;
  static constexpr auto fields = std::tuple{arg("count", &EmitTestEventsArgs::count),
                                            arg("pauseMs", &EmitTestEventsArgs::pause_ms)};
};

// Sleeps in short steps so a cancel is seen within about a millisecond.
bool pause_unless_cancelled(const platform::CallChannel& call, std::chrono::milliseconds pause) {
  // The deadline is on the monotonic clock, so a wall-clock change cannot stretch or cut the
  // pause.
  const auto until = std::chrono::steady_clock::now() + pause;
  while (std::chrono::steady_clock::now() < until) {
    if (call.cancelled()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One more check after the last sleep, so a cancel that lands in the final step still counts.
  return !call.cancelled();
}

Result<Reply> emit_test_events(CommandContext& context, const EmitTestEventsArgs& args) {
  const std::uint64_t count = args.count.value_or(1000);
  const auto pause = std::chrono::milliseconds(args.pause_ms.value_or(0));
  std::uint64_t emitted = 0;
  bool cancelled = false;
  // The pause comes before every event but the first, so count 3 with pauseMs 5 waits twice, about
  // 10 ms; emitted ends as the number actually sent.
  for (; emitted < count; ++emitted) {
    if (context.call.cancelled() ||
        (emitted > 0 && pause.count() > 0 && !pause_unless_cancelled(context.call, pause))) {
      cancelled = true;
      break;
    }
    context.call.emit(kTestEventsTopic, "{\"n\":" + std::to_string(emitted) + "}");
  }
  return Reply::of(Json{{"emitted", emitted}, {"cancelled", cancelled}});
}

}  // namespace

std::vector<Command> test_only_commands() {
  return {row<emit_test_events>("emit_test_events", "{ emitted: number; cancelled: boolean }")};
}

std::optional<Result<Reply>> dispatch_with_test_commands(CommandContext& context,
                                                         std::string_view name,
                                                         const nlohmann::json& args) {
  // Built once on the first call; a function-local static is initialised thread-safely.
  static const std::vector<Command> extra = test_only_commands();
  for (const Command& command : extra) {
    if (command.name == name) return command.run(context, command.name, args);
  }
  // Any name not in the test list falls through to the shipped dispatch.
  return dispatch(context, name, args);
}

}  // namespace orvane::commands
