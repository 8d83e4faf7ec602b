// The command table: every command the page can call. Transport-free: the
// desktop bridge, the CLI and the HTTP test server all call dispatch().
//
// Each domain file of this folder exports its rows beside its bodies; the
// table is their concatenation. dispatch() decodes the arguments (the first
// bad argument rejects the call before the body runs), runs the body, and
// turns an exception that escapes a body into an error text, so no command
// can end the process.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command.h"

namespace orvane::commands {

// The rows of each domain, in table order.
std::vector<Command> document_commands();
std::vector<Command> import_commands();
std::vector<Command> content_commands();
std::vector<Command> search_commands();
std::vector<Command> study_commands();
std::vector<Command> ai_commands();
std::vector<Command> artifact_commands();
std::vector<Command> card_commands();
std::vector<Command> account_commands();
std::vector<Command> job_commands();
std::vector<Command> recognition_commands();

const std::vector<Command>& command_table();

// nullptr: no command has that name (names match case-sensitively).
const Command* find_command(std::string_view name);

// nullopt: the name is not a command.
std::optional<Result<Reply>> dispatch(CommandContext& context, std::string_view name,
                                      const nlohmann::json& args);

// Decodes args for one command without running it; the error names the key
// and the command.
Result<void> decode_args(const Command& command, const nlohmann::json& args);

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

// A command's error as the transports hand it to the page:
// {"error": TEXT, "code": CODE, "params": {NAME: VALUE, ...}} with the values
// in the order of the text; {"error": TEXT} alone when it has no code.
Json error_to_json(const Error& error);

// The page's typed view of the table: a TypeScript module declaring
// `CommandMap` (every command with its argument keys and types and its
// result type).
std::string typescript_command_map();

// The page's copy of the records the commands answer: one TypeScript
// interface per record, in declaration order.
std::string typescript_records();

// The page's copy of the AI service table: `AI_SERVICES` (id, label, default
// model, whether a key is needed) and the `AiServiceId` type.
std::string typescript_service_table();

}  // namespace orvane::commands
