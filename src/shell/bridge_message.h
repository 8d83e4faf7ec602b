// The wire form of the desktop bridge. The page posts one JSON string per
// call, {"command": NAME, "args": {...}, "call": N}, N being the page's own
// number for the call (optional: only a numbered call can be cancelled, by
// {"cancel": N} on the "orvaneControl" handler); the answer is a JSON string too,
// {"value": RESULT} or, for a binary result, {"binary": PATH} naming a
// same-origin path the page fetches as an ArrayBuffer. An error is the
// rejection text, except a command's error that has a code: a rejection
// carries one text only, so that one is answered as {"error": TEXT, "code":
// CODE, "params": {...}} (commands::error_to_json).
//
// Strings rather than structured values: WebKit copies structured values
// across processes about nine times slower than it parses JSON text.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "commands/table.h"
#include "result.h"

namespace orvane::shell {

struct BridgeCall {
  std::string command;
  nlohmann::json args;  // as sent: the command table rejects a non-object
  std::optional<std::uint64_t> call;
};

Result<BridgeCall> parse_bridge_call(std::string_view message);

// The call a control message {"cancel": N} names; nullopt for anything else.
std::optional<std::uint64_t> parse_bridge_cancel(std::string_view message);

// The stream a control message {"control": "stop_study_stream", "args":
// {"streamId": ID}} names; nullopt for anything else.
std::optional<std::string> parse_stream_stop(std::string_view message);
std::optional<std::string> stream_stop_of(const nlohmann::json& message);

// The job a control message {"cancelJob": "ID"} names; none for any other
// message.
std::optional<std::string> parse_job_cancel(std::string_view message);

std::string encode_bridge_value(const commands::Json& value);
std::string encode_bridge_binary(std::string_view path);
std::string encode_bridge_error(const Error& error);

}  // namespace orvane::shell
