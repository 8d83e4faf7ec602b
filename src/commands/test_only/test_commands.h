// Commands that exist only in the test programs (the window tests' program
// and the test build of the command-line program), never in the shipped
// table: they prove the push channel and its cancel end to end.
//
//   emit_test_events {count?, pauseMs?}  emits `count` events (default 1000)
//     on "test.events", {"n": 0}, {"n": 1}, ..., pausing pauseMs between two
//     (default 0); checks for a cancel before each event and while it
//     pauses, and stops there. Answers {"emitted": N, "cancelled": BOOL}.
//
// This folder is a library of its own, linked only by those programs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command.h"

namespace orvane::commands {

inline constexpr std::string_view kTestEventsTopic = "test.events";

std::vector<Command> test_only_commands();

// The test-only commands first, then the shipped table (dispatch()).
std::optional<Result<Reply>> dispatch_with_test_commands(CommandContext& context,
                                                         std::string_view name,
                                                         const nlohmann::json& args);

}  // namespace orvane::commands
