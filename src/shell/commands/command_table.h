// The command table: every command the page can call, its argument keys and
// types, and its body. Transport-free: the desktop bridge, the CLI and the
// HTTP test server all call dispatch().
//
// dispatch() decodes the arguments by the table (the first bad argument
// rejects the call before the body runs), runs the body, and turns an
// exception that escapes a body into an error text, so no command can end the
// process. Commands keep no state between calls; the context carries only the
// platform services.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "result.h"

namespace orvane::platform {
class FileDialogs;
class ReaderScope;
}  // namespace orvane::platform

namespace orvane::commands {

using Json = nlohmann::ordered_json;

inline constexpr std::string_view kNotAvailable = "This command is not available in this build yet.";

// A command's result: JSON, or raw bytes (the bridge hands bytes to the page
// as an ArrayBuffer; JSON callers get an array of numbers).
struct Reply {
  Json json;
  std::optional<std::vector<std::uint8_t>> bytes;

  static Reply of(Json value) { return Reply{std::move(value), std::nullopt}; }
  static Reply of_bytes(std::vector<std::uint8_t> data) { return Reply{Json(), std::move(data)}; }
  // The JSON form of the reply (bytes become an array of numbers 0..255).
  Json to_json() const;
};

enum class ArgType { kText, kOptionalText, kOptionalU64, kBoolean, kTextList };

struct ArgSpec {
  std::string_view key;
  ArgType type;
};

// Decoded argument values, looked up by key. Asking for a key the command
// does not declare, or with another type, is a programming error.
class CommandArgs {
 public:
  using Value = std::variant<std::string, std::optional<std::string>, std::optional<std::uint64_t>,
                             bool, std::vector<std::string>>;

  const std::string& text(std::string_view key) const;
  const std::optional<std::string>& optional_text(std::string_view key) const;
  std::optional<std::uint64_t> optional_u64(std::string_view key) const;
  bool boolean(std::string_view key) const;
  const std::vector<std::string>& text_list(std::string_view key) const;

  void add(std::string_view key, Value value) { values_.emplace_back(key, std::move(value)); }

 private:
  const Value& find(std::string_view key) const;
  std::vector<std::pair<std::string_view, Value>> values_;
};

// The platform services a command may use. Every transport fills every
// member; commands keep nothing between calls.
struct CommandContext {
  platform::FileDialogs* dialogs = nullptr;
  platform::ReaderScope* reader_scope = nullptr;
};

using CommandBody = Result<Reply> (*)(CommandContext&, const CommandArgs&);

struct Command {
  std::string_view name;
  std::vector<ArgSpec> args;
  CommandBody body;
};

const std::vector<Command>& command_table();

// nullopt: the name is not a command (names match case-sensitively).
std::optional<Result<Reply>> dispatch(CommandContext& context, std::string_view name,
                                      const nlohmann::json& args);

// Decodes args for one command; the error names the key and the command.
Result<CommandArgs> decode_args(const Command& command, const nlohmann::json& args);

// Parses the argument text a transport received. JSON whose only fault is a
// string that is not valid UTF-8 (raw bytes, or a lone surrogate escape) is
// the command's argument error; anything else that is not JSON is reported as
// not_json so the transport can treat it as a usage error.
struct ArgsParseError {
  bool not_json = false;  // false: JSON, but with text that is not valid UTF-8
  std::string message;    // for not_json: the parser's text; else the argument error
};
std::expected<nlohmann::json, ArgsParseError> parse_args_text(std::string_view command,
                                                              std::string_view text);

// The error text every transport gives for a name that is not a command.
std::string unknown_command_text(std::string_view name);

}  // namespace orvane::commands
