/*
 * Turns JSON text from the page into bridge calls, call cancellations, stream stops and job
 * cancellations, and turns command results into the JSON text sent back. Parsing uses nlohmann's
 * non-throwing mode, so malformed input becomes a failed Result or nullopt instead of an
 * exception. The encoders replace invalid UTF-8 instead of throwing.
 */
#include "shell/bridge_message.h"

namespace orvane::shell {

Result<BridgeCall> parse_bridge_call(std::string_view message) {
  // With exceptions turned off, invalid JSON yields a discarded value instead of throwing.
  auto parsed = nlohmann::json::parse(message, nullptr, false);
  if (parsed.is_discarded()) return fail("The command message is not valid JSON.");
  if (!parsed.is_object()) return fail("The command message is not a JSON object.");
  const auto command = parsed.find("command");
  if (command == parsed.end() || !command->is_string()) {
    return fail("The command message has no command name.");
  }
  // args defaults to an empty object and call to none, so a message carrying only a command still
  // parses.
  BridgeCall call{command->get<std::string>(), nlohmann::json::object(), std::nullopt};
  // args is taken as given, of any JSON type; only its presence is checked.
  if (const auto args = parsed.find("args"); args != parsed.end()) call.args = std::move(*args);
  if (const auto number = parsed.find("call");
      number != parsed.end() && number->is_number_unsigned()) {
    call.call = number->get<std::uint64_t>();
  }
  return call;
}

std::optional<std::uint64_t> parse_bridge_cancel(std::string_view message) {
  const auto parsed = nlohmann::json::parse(message, nullptr, false);
  // Exactly one member is required, so a message with cancel plus anything else, such as a
  // command, is not read as a cancellation; a discarded parse is not an object and also yields
  // nullopt.
  if (!parsed.is_object() || parsed.size() != 1) return std::nullopt;
  const auto cancel = parsed.find("cancel");
  if (cancel == parsed.end() || !cancel->is_number_unsigned()) return std::nullopt;
  return cancel->get<std::uint64_t>();
}

std::optional<std::string> stream_stop_of(const nlohmann::json& message) {
  if (!message.is_object()) return std::nullopt;
  const auto control = message.find("control");
  const auto args = message.find("args");
  // Unlike the cancellations, extra members are allowed here; control must be the string
  // stop_study_stream, and args must be an object holding a string streamId.
  if (control == message.end() || *control != "stop_study_stream" || args == message.end() ||
      !args->is_object()) {
    return std::nullopt;
  }
  const auto id = args->find("streamId");
  if (id == args->end() || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

std::optional<std::string> parse_stream_stop(std::string_view message) {
  // A parse failure yields a discarded value, which is not an object, so stream_stop_of returns
  // nullopt.
  return stream_stop_of(nlohmann::json::parse(message, nullptr, false));
}

std::optional<std::string> parse_job_cancel(std::string_view message) {
  const auto parsed = nlohmann::json::parse(message, nullptr, false);
  if (!parsed.is_object() || parsed.size() != 1) return std::nullopt;
  const auto job = parsed.find("cancelJob");
  if (job == parsed.end() || !job->is_string()) return std::nullopt;
  return job->get<std::string>();
}

// Wraps the value as {"value":...}, so a null or scalar result still arrives as an object.
std::string encode_bridge_value(const commands::Json& value) {
  // Text from files may not be valid UTF-8; replace rather than fail.
  return "{\"value\":" + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
}

std::string encode_bridge_error(const Error& error) {
  return commands::error_to_json(error).dump(-1, ' ', false,
                                             nlohmann::json::error_handler_t::replace);
}

std::string encode_bridge_binary(std::string_view path) {
  // The reply carries only the path under the key binary, with no value member.
  return nlohmann::json{{"binary", path}}.dump();
}

}  // namespace orvane::shell
