/*
 * Builds the command table once from every domain's rows and serves it by name. dispatch looks a
 * command up, then runs it through a guard that turns any escaping exception into a failed Result.
 * The decode_value overloads each check one JSON value against an argument type, and
 * argument_error builds the refusal text that names the key and the command. for_call prepares a
 * context for each call, and settle keeps running a reply's later step until none is left. The
 * remaining functions shape parse failures, unknown names and errors into the texts and JSON that
 * the transports return.
 */
#include "commands/table.h"

#include <exception>
#include <new>

#include "library/database.h"
#include "platform/clock.h"

namespace orvane::commands {
namespace {

// Wraps the text in double quotes without escaping anything; the tests find keys in errors by
// searching for the quoted key.
std::string quoted(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

// A missing key and an explicit JSON null count the same, which is why every optional argument
// also accepts null.
bool absent(const nlohmann::json* value) {
  return value == nullptr || value->is_null();
}

// The domain order here is the table order. Because find_command takes the first match, names must
// stay unique, and a test checks that.
std::vector<Command> build_table() {
  std::vector<Command> table;
  for (auto* domain : {document_commands, import_commands, content_commands, search_commands,
                       study_commands, ai_commands, artifact_commands, card_commands,
                       account_commands, job_commands, recognition_commands}) {
    for (auto& command : domain()) table.push_back(std::move(command));
  }
  return table;
}

// bad_alloc is caught before std::exception, which it derives from, so running out of memory gets
// its own text. catch (...) covers throws of non-exception types.
Result<Reply> run_guarded(const Command& command, CommandContext& context,
                          const nlohmann::json& args) {
  try {
    return command.run(context, command.name, args);
  } catch (const std::bad_alloc&) {
    return fail("The command could not be completed: out of memory");
  } catch (const std::exception& e) {
    return fail(std::string("The command could not be completed: ") + e.what());
  } catch (...) {
    return fail("The command could not be completed: unknown failure");
  }
}

}  // namespace

namespace detail {

Result<void> decode_value(const nlohmann::json* value, std::string& out) {
  if (absent(value) || !value->is_string()) return fail("");
  out = value->get<std::string>();
  return {};
}

Result<void> decode_value(const nlohmann::json* value, std::optional<std::string>& out) {
  if (absent(value)) return {};
  if (!value->is_string()) return fail("");
  out = value->get<std::string>();
  return {};
}

Result<void> decode_value(const nlohmann::json* value, std::optional<std::uint64_t>& out) {
  if (absent(value)) return {};
  // JSON text gives non-negative integers as number_unsigned; values built in
  // code may hold them as number_integer. Negative integers, fractions and
  // numbers beyond 64 bits (number_float) are refused.
  if (value->is_number_unsigned() ||
      (value->is_number_integer() && value->get<std::int64_t>() >= 0)) {
    // Examples: -1 is a negative number_integer and 2.5 is a number_float, so both are refused;
    // 18446744073709551615 parses as number_unsigned and is kept.
    out = value->get<std::uint64_t>();
    return {};
  }
  return fail("");
}

// The required form reuses the optional decoder. Checking absent first makes null a refusal here,
// although the optional form accepts it.
Result<void> decode_value(const nlohmann::json* value, std::uint64_t& out) {
  std::optional<std::uint64_t> present;
  if (absent(value) || !decode_value(value, present)) return fail("");
  out = *present;
  return {};
}

Result<void> decode_value(const nlohmann::json* value, bool& out) {
  if (absent(value) || !value->is_boolean()) return fail("");
  out = value->get<bool>();
  return {};
}

Result<void> decode_value(const nlohmann::json* value, std::vector<std::string>& out) {
  if (absent(value) || !value->is_array()) return fail("");
  out.reserve(value->size());
  for (const auto& item : *value) {
    if (!item.is_string()) return fail("");
    out.push_back(item.get<std::string>());
  }
  return {};
}

// Example: missing true, key favorite and command update_local_document_state give Missing
// argument "favorite" for command "update_local_document_state": expected, followed by the type's
// expected text and a full stop.
std::string argument_error(std::string_view command, const ArgSpec& declared, bool missing) {
  return std::string(missing ? "Missing" : "Invalid") + " argument " + quoted(declared.key) +
         " for command " + quoted(command) + ": expected " +
         std::string(describe(declared.type).expected) + ".";
}

std::string not_an_object_error(std::string_view command) {
  return "Invalid arguments for command " + quoted(command) + ": expected a JSON object.";
}

}  // namespace detail

// The folder is resolved on every call and kept as a Result. A failure such as an unresolvable
// home therefore reaches only the commands that read it. A clock already supplied is kept;
// otherwise the system millisecond clock is used.
CommandContext for_call(CommandContext services) {
  services.library_folder = library::resolve_library_directory();
  if (!services.now) services.now = platform::system_now_ms;
  return services;
}

// The later step is moved out before it runs so that reply can be reassigned. A step may return
// another deferred reply, and a failure ends the loop.
Result<Reply> settle(Result<Reply> reply) {
  while (reply && reply->later) {
    const auto later = std::move(reply->later);
    reply = later();
  }
  return reply;
}

// Bytes become one JSON number per byte, so {0, 7, 255} gives [0,7,255]. Without bytes, the stored
// JSON is returned.
Json Reply::to_json() const {
  if (!bytes) return json;
  Json array = Json::array();
  array.get_ref<Json::array_t&>().reserve(bytes->size());
  for (const std::uint8_t byte : *bytes) array.push_back(byte);
  return array;
}

const std::vector<Command>& command_table() {
  // A function-local static is built once, on first use, and C++ makes that initialization
  // thread-safe.
  static const std::vector<Command> table = build_table();
  return table;
}

// A linear scan with exact comparison, so names match case-sensitively and the first matching row
// wins.
const Command* find_command(std::string_view name) {
  for (const Command& command : command_table()) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

Result<void> decode_args(const Command& command, const nlohmann::json& args) {
  return command.check(command.name, args);
}

std::optional<Result<Reply>> dispatch(CommandContext& context, std::string_view name,
                                      const nlohmann::json& args) {
  const Command* command = find_command(name);
  if (command == nullptr) return std::nullopt;
  return run_guarded(*command, context, args);
}

std::expected<nlohmann::json, ArgsParseError> parse_args_text(std::string_view command,
                                                              std::string_view text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    const std::string what = e.what();
    // The kind of fault is read from the parser's message text. A UTF-8 fault becomes the
    // command's argument error, with the name cut to 80 characters; anything else is reported as
    // not JSON with the parser's own text.
    if (what.find("ill-formed UTF-8") != std::string::npos ||
        what.find("surrogate U+") != std::string::npos) {
      constexpr std::size_t kShown = 80;
      return std::unexpected(ArgsParseError{false, "Invalid arguments for command " +
                                                       quoted(command.substr(0, kShown)) +
                                                       ": texts must be valid UTF-8."});
    }
    return std::unexpected(ArgsParseError{true, what});
  }
}

Json error_to_json(const Error& error) {
  Json out = {{"error", error.text()}};
  // Without a code only the text is sent; code and params are always added together.
  if (error.code.empty()) return out;
  Json params = Json::object();
  for (const auto& [name, value] : error.params) params[name] = value;
  out["code"] = error.code;
  out["params"] = std::move(params);
  return out;
}

std::string unknown_command_text(std::string_view name) {
  // A page can send any name; keep the echo short.
  constexpr std::size_t kShown = 80;
  // Only the first 80 characters are echoed, so a name of 1048576 characters gives 16 + 82 + 3 =
  // 101 characters of text.
  if (name.size() > kShown) return "Unknown command " + quoted(name.substr(0, kShown)) + "...";
  return "Unknown command " + quoted(name) + ".";
}

}  // namespace orvane::commands
