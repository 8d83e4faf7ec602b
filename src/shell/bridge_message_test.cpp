/*
 * Tests the bridge's wire form: parsing a call and its optional call number, reading the cancel
 * and stream-stop control messages, and encoding values, binary paths and errors into the answer
 * envelope. Each table test pairs an input message with the one outcome expected, and a failing
 * check prints the message that broke it.
 */
#include "shell/bridge_message.h"

#include <gtest/gtest.h>

namespace orvane::shell {
namespace {

TEST(BridgeMessage, ParsesCallsAndRefusesMalformedMessages) {
  struct Case {
    std::string message;
    std::string command;  // empty: an error is expected
    std::string error_or_args;
  };
  // The second case shows that a missing args becomes an empty object. The two malformed inputs,
  // "{nope" and the empty string, share one text. A missing name and a non-string name also share
  // one text.
  const Case cases[] = {
      {R"({"command":"init_local_library","args":{"a":1}})", "init_local_library", R"({"a":1})"},
      {R"({"command":"init_local_library"})", "init_local_library", "{}"},
      // Arguments that are not an object reach the table, which names the command.
      {R"({"command":"x","args":[1]})", "x", "[1]"},
      {"{nope", "", "The command message is not valid JSON."},
      {"", "", "The command message is not valid JSON."},
      {R"("init_local_library")", "", "The command message is not a JSON object."},
      {R"({"args":{}})", "", "The command message has no command name."},
      {R"({"command":7})", "", "The command message has no command name."},
  };
  for (const auto& c : cases) {
    auto call = parse_bridge_call(c.message);
    if (c.command.empty()) {
      ASSERT_FALSE(call) << c.message;
      EXPECT_EQ(call.error(), c.error_or_args);
    } else {
      ASSERT_TRUE(call) << c.message;
      EXPECT_EQ(call->command, c.command);
      // dump() prints compact JSON, so the expected args are written without spaces.
      EXPECT_EQ(call->args.dump(), c.error_or_args);
    }
  }
}

TEST(BridgeMessage, ReadsTheCallNumberAndTheCancelThatNamesIt) {
  struct Case {
    std::string message;
    std::optional<std::uint64_t> call;
  };
  // A call number that is not a non-negative integer still lets the call parse, but the call loses
  // its number and so cannot be cancelled.
  const Case calls[] = {
      {R"({"command":"x","call":7})", 7},
      {R"({"command":"x"})", std::nullopt},
      // A number the page could not have made names no call.
      {R"({"command":"x","call":-1})", std::nullopt},
      {R"({"command":"x","call":"7"})", std::nullopt},
  };
  for (const auto& c : calls) {
    auto call = parse_bridge_call(c.message);
    ASSERT_TRUE(call) << c.message;
    EXPECT_EQ(call->call, c.call) << c.message;
  }
  // A cancel must be an object with the key cancel alone, holding a whole number. An extra key, a
  // fraction, a call message, bad JSON or a bare number each give nullopt.
  const Case cancels[] = {
      {R"({"cancel":7})", 7},
      {R"({"cancel":7,"also":1})", std::nullopt},
      {R"({"cancel":1.5})", std::nullopt},
      {R"({"command":"x","call":7})", std::nullopt},
      {"{nope", std::nullopt},
      {"7", std::nullopt},
  };
  for (const auto& c : cancels) EXPECT_EQ(parse_bridge_cancel(c.message), c.call) << c.message;
}

TEST(BridgeMessage, ReadsTheStopOfAStreamAndNothingElse) {
  // An empty stream id still counts as a stop. A non-text id, missing args or id, another control
  // name, a cancel message or text that is not JSON do not.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"control":"stop_study_stream","args":{"streamId":"study-1"}})", "study-1"},
      {R"({"control":"stop_study_stream","args":{"streamId":""}})", ""},
      {R"({"control":"stop_study_stream","args":{"streamId":7}})", std::nullopt},
      {R"({"control":"stop_study_stream","args":{}})", std::nullopt},
      {R"({"control":"stop_study_stream"})", std::nullopt},
      {R"({"control":"cancel","args":{"streamId":"study-1"}})", std::nullopt},
      {R"({"cancel":3})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& [message, id] : cases) EXPECT_EQ(parse_stream_stop(message), id) << message;
}

TEST(BridgeMessage, AOneMegabyteNameIsKeptWhole) {
  // 1 << 20 is 1048576 bytes; the parsed name must come back at that full length, not truncated.
  const std::string name(1 << 20, 'n');
  auto call = parse_bridge_call(R"({"command":")" + name + "\"}");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->command.size(), name.size());
}

TEST(BridgeMessage, EncodesValuesKeepingKeyOrderAndRepairingBadUtf8) {
  // commands::Json keeps insertion order, so zeta must precede alpha in the output rather than
  // being sorted. The invalid byte in alpha is replaced in the output instead of making the encode
  // fail.
  commands::Json value;
  value["zeta"] = 1;
  value["alpha"] = std::string(
      "a\xff"
      "b");
  EXPECT_EQ(encode_bridge_value(value),
            "{\"value\":{\"zeta\":1,\"alpha\":\"a\xef\xbf\xbd"
            "b\"}}");
  // A null value still gets the value envelope, so the page can tell it from an error.
  EXPECT_EQ(encode_bridge_value(nullptr), R"({"value":null})");
  EXPECT_EQ(encode_bridge_binary("/__ipc/blob/3"), R"({"binary":"/__ipc/blob/3"})");
}

TEST(BridgeMessage, EncodesErrorsWithTheirCodeAndValuesInOrder) {
  // An error without a code encodes as its text alone. One with a code adds code and params, and
  // the params keep their insertion order (status before body).
  EXPECT_EQ(encode_bridge_error(Error("Document not found.")),
            R"({"error":"Document not found."})");
  const Error service(
      errc::kAiServiceError,
      "The selected AI service returned an error (429 Too Many Requests): {\"e\":1}",
      {{"status", "429 Too Many Requests"}, {"body", "{\"e\":1}"}});
  // The message and the body param carry JSON text of their own, so their quotes appear escaped a
  // second time inside the envelope.
  EXPECT_EQ(encode_bridge_error(service),
            R"({"error":"The selected AI service returned an error (429 Too Many Requests): )"
            R"({\"e\":1}","code":"ai.service_error","params":)"
            R"({"status":"429 Too Many Requests","body":"{\"e\":1}"}})");
  // A service's reply may hold bytes that are not UTF-8; the envelope is JSON.
  EXPECT_EQ(encode_bridge_error(Error(errc::kDocumentReadFailed, "x\xff", {{"error", "\xff"}})),
            "{\"error\":\"x\xef\xbf\xbd\",\"code\":\"document.read_failed\",\"params\":"
            "{\"error\":\"\xef\xbf\xbd\"}}");
}

}  // namespace
}  // namespace orvane::shell
