/*
 * Holds the static command table and turns a page's command name and JSON arguments into one body
 * call. dispatch finds the command by exact name. decode_args checks each declared key, in table
 * order, against its ArgType and builds a CommandArgs. run_guarded then calls the body and turns
 * any exception into an error text, and bodies read their arguments back by key and type through
 * the CommandArgs accessors. Two helpers serve the transports: one parses raw argument text, the
 * other builds the unknown-command text.
 */
#include "shell/commands/command_table.h"

#include <exception>
#include <new>

#include "shell/commands/command_bodies.h"

namespace orvane::commands {
namespace {

using enum ArgType;

// Adds quotes without escaping inner characters.
std::string quoted(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

// The expected part of an argument error. The trailing return covers a value outside the enum,
// which the switch does not.
std::string expected_text(ArgType type) {
  switch (type) {
    case kText:
      return "a text";
    case kOptionalText:
      return "a text or null";
    case kOptionalU64:
      return "a whole number of 0 or more, or null";
    case kBoolean:
      return "true or false";
    case kTextList:
      return "a list of texts";
  }
  return "another value";
}

// Returns the decoded value, or an empty fail() that decode_args replaces with a text naming the
// key and the command. A missing key and JSON null are treated alike as absent.
Result<CommandArgs::Value> decode_one(ArgType type, const nlohmann::json* value) {
  const bool absent = value == nullptr || value->is_null();
  switch (type) {
    case kText:
      if (absent || !value->is_string()) break;
      return CommandArgs::Value{value->get<std::string>()};
    case kOptionalText:
      // An absent optional text decodes to an empty optional, while any non-string fails; for
      // example, 5 given for model is refused.
      if (absent) return CommandArgs::Value{std::optional<std::string>{}};
      if (!value->is_string()) break;
      return CommandArgs::Value{std::optional<std::string>{value->get<std::string>()}};
    case kOptionalU64:
      if (absent) return CommandArgs::Value{std::optional<std::uint64_t>{}};
      // JSON text gives non-negative integers as number_unsigned; values
      // built in code may hold them as number_integer. Negative integers,
      // fractions and numbers beyond 64 bits (number_float) are refused.
      if (value->is_number_unsigned() ||
          (value->is_number_integer() && value->get<std::int64_t>() >= 0)) {
        // Example: 7 decodes to 7, -1 and 1.5 fail, and null or a missing key gives an empty
        // optional.
        return CommandArgs::Value{std::optional<std::uint64_t>{value->get<std::uint64_t>()}};
      }
      break;
    case kBoolean:
      if (absent || !value->is_boolean()) break;
      return CommandArgs::Value{value->get<bool>()};
    // The list fails as a whole if any item is not text; an empty array gives an empty list.
    case kTextList: {
      if (absent || !value->is_array()) break;
      std::vector<std::string> items;
      items.reserve(value->size());
      for (const auto& item : *value) {
        // The empty text never reaches the page; decode_args writes its own.
        if (!item.is_string()) return fail("");
        items.push_back(item.get<std::string>());
      }
      return CommandArgs::Value{std::move(items)};
    }
  }
  return fail("");
}

// An exception a body throws becomes an error reply here, so it cannot escape dispatch. A
// bad_alloc from the body is a std::exception and lands here too, with its what() text.
Result<Reply> run_guarded(const Command& command, CommandContext& context,
                          const CommandArgs& args) {
  try {
    return command.body(context, args);
  } catch (const std::exception& e) {
    return fail(std::string("The command could not be completed: ") + e.what());
  } catch (...) {
    return fail("The command could not be completed: unknown failure");
  }
}

// Built once by command_table(). decode_args checks keys in the order listed, so when several are
// bad, the first listed is the one reported. Entries with {} take no arguments, but their args
// must still be an object.
std::vector<Command> build_table() {
  return {
      {"init_local_library", {}, init_local_library},
      {"list_local_documents", {}, list_local_documents},
      {"delete_local_document", {{"documentId", kText}}, delete_local_document},
      {"update_local_document_state",
       {{"documentId", kText}, {"tags", kTextList}, {"favorite", kBoolean}},
       update_local_document_state},
      {"mark_local_document_opened", {{"documentId", kText}}, mark_local_document_opened},
      {"open_local_document", {}, open_local_document},
      {"open_local_documents", {}, open_local_documents},
      {"read_local_document_bytes", {{"documentId", kText}}, read_local_document_bytes},
      {"parse_local_document", {{"documentId", kText}}, parse_local_document},
      {"ingest_local_document_text",
       {{"documentId", kText}, {"text", kText}},
       ingest_local_document_text},
      {"get_local_document_content", {{"documentId", kText}}, get_local_document_content},
      {"search_local_chunks",
       {{"documentId", kOptionalText}, {"query", kText}, {"limit", kOptionalU64}},
       search_local_chunks},
      {"local_document_chat",
       {{"documentId", kOptionalText},
        {"question", kText},
        {"limit", kOptionalU64},
        {"provider", kOptionalText},
        {"model", kOptionalText}},
       local_document_chat},
      {"local_document_summarize",
       {{"documentId", kText},
        {"targetLanguage", kOptionalText},
        {"limit", kOptionalU64},
        {"provider", kOptionalText},
        {"model", kOptionalText}},
       local_document_summarize},
      {"local_document_explain_selection",
       {{"documentId", kText},
        {"selection", kText},
        {"targetLanguage", kOptionalText},
        {"explanationLanguageMode", kOptionalText},
        {"limit", kOptionalU64},
        {"provider", kOptionalText},
        {"model", kOptionalText}},
       local_document_explain_selection},
      {"local_document_translate_selection",
       {{"documentId", kText},
        {"selection", kText},
        {"targetLanguage", kOptionalText},
        {"limit", kOptionalU64},
        {"provider", kOptionalText},
        {"model", kOptionalText}},
       local_document_translate_selection},
      {"local_document_generate_quiz",
       {{"documentId", kText},
        {"questionCount", kOptionalU64},
        {"targetLanguage", kOptionalText},
        {"provider", kOptionalText},
        {"model", kOptionalText}},
       local_document_generate_quiz},
      {"get_local_ai_preferences", {}, get_local_ai_preferences},
      {"save_local_ai_preferences",
       {{"provider", kText}, {"model", kText}},
       save_local_ai_preferences},
      {"save_local_provider_key",
       {{"provider", kText}, {"apiKey", kText}},
       save_local_provider_key},
      {"get_local_provider_key_status", {{"provider", kText}}, get_local_provider_key_status},
      {"get_ollama_status", {}, get_ollama_status},
      {"save_local_study_artifact",
       {{"documentId", kOptionalText},
        {"kind", kText},
        {"title", kText},
        {"body", kText},
        {"sourceChunkIds", kTextList}},
       save_local_study_artifact},
      {"list_local_study_artifacts",
       {{"documentId", kOptionalText}, {"kind", kOptionalText}},
       list_local_study_artifacts},
      {"update_local_study_artifact",
       {{"artifactId", kText}, {"kind", kText}, {"title", kText}, {"body", kText}},
       update_local_study_artifact},
      {"delete_local_study_artifact", {{"artifactId", kText}}, delete_local_study_artifact},
      {"export_local_study_artifacts_markdown",
       {{"documentId", kOptionalText}},
       export_local_study_artifacts_markdown},
      {"get_or_create_device_id", {}, get_or_create_device_id},
      {"get_auth_token", {}, get_auth_token},
      {"save_auth_token", {{"token", kText}}, save_auth_token},
      {"open_external_url", {{"url", kText}}, open_external_url},
  };
}

}  // namespace

// Bytes become a JSON array of one number per byte, e.g. {1, 255} gives [1,255]. Without bytes,
// json is returned as it is.
Json Reply::to_json() const {
  if (!bytes) return json;
  Json array = Json::array();
  array.get_ref<Json::array_t&>().reserve(bytes->size());
  for (const std::uint8_t byte : *bytes) array.push_back(byte);
  return array;
}

// Linear search over the keys decode_args added. An undeclared key throws logic_error; thrown from
// a body, run_guarded turns it into an error reply.
const CommandArgs::Value& CommandArgs::find(std::string_view key) const {
  for (const auto& [name, value] : values_) {
    if (name == key) return value;
  }
  throw std::logic_error("command argument not declared: " + std::string(key));
}

// std::get throws bad_variant_access when the key was declared with another type.
const std::string& CommandArgs::text(std::string_view key) const {
  return std::get<std::string>(find(key));
}

const std::optional<std::string>& CommandArgs::optional_text(std::string_view key) const {
  return std::get<std::optional<std::string>>(find(key));
}

std::optional<std::uint64_t> CommandArgs::optional_u64(std::string_view key) const {
  return std::get<std::optional<std::uint64_t>>(find(key));
}

bool CommandArgs::boolean(std::string_view key) const {
  return std::get<bool>(find(key));
}

const std::vector<std::string>& CommandArgs::text_list(std::string_view key) const {
  return std::get<std::vector<std::string>>(find(key));
}

const std::vector<Command>& command_table() {
  // A function-local static: the table is built on the first call, once, even if several threads
  // reach it together.
  static const std::vector<Command> table = build_table();
  return table;
}

Result<CommandArgs> decode_args(const Command& command, const nlohmann::json& args) {
  // Args that are not an object (an array, a string, null) are refused before any key is read;
  // keys the command does not declare are ignored.
  if (!args.is_object()) {
    return fail("Invalid arguments for command " + quoted(command.name) +
                ": expected a JSON object.");
  }
  CommandArgs decoded;
  for (const ArgSpec& arg : command.args) {
    const auto found = args.find(arg.key);
    const nlohmann::json* value = found == args.end() ? nullptr : &*found;
    auto one = decode_one(arg.type, value);
    if (!one) {
      // Absent or null reads as Missing, anything else as Invalid, e.g. Missing argument
      // "documentId" for command "parse_local_document": expected a text.
      const bool missing = value == nullptr || value->is_null();
      return fail(std::string(missing ? "Missing" : "Invalid") + " argument " + quoted(arg.key) +
                  " for command " + quoted(command.name) + ": expected " + expected_text(arg.type) +
                  ".");
    }
    decoded.add(arg.key, std::move(*one));
  }
  return decoded;
}

std::optional<Result<Reply>> dispatch(CommandContext& context, std::string_view name,
                                      const nlohmann::json& args) {
  // Names are compared exactly, and the first entry with the name wins.
  for (const Command& command : command_table()) {
    if (command.name != name) continue;
    try {
      auto decoded = decode_args(command, args);
      if (!decoded) return Result<Reply>(fail(decoded.error()));
      return run_guarded(command, context, *decoded);
    } catch (const std::bad_alloc&) {
      return Result<Reply>(fail("The command could not be completed: out of memory"));
    }
  }
  // nullopt, not an error, marks a name that is no command.
  return std::nullopt;
}

std::expected<nlohmann::json, ArgsParseError> parse_args_text(std::string_view command,
                                                              std::string_view text) {
  // A UTF-8 fault is told apart from other syntax errors by the parser's exception text. Only
  // those two phrases give the argument error; anything else is not_json, carrying the parser's
  // message.
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    const std::string what = e.what();
    if (what.find("ill-formed UTF-8") != std::string::npos ||
        what.find("surrogate U+") != std::string::npos) {
      // The name is cut to 80 bytes; unlike unknown_command_text, no ellipsis is added.
      constexpr std::size_t kShown = 80;
      return std::unexpected(ArgsParseError{false, "Invalid arguments for command " +
                                                       quoted(command.substr(0, kShown)) +
                                                       ": texts must be valid UTF-8."});
    }
    return std::unexpected(ArgsParseError{true, what});
  }
}

std::string unknown_command_text(std::string_view name) {
  // A page can send any name; keep the echo short.
  constexpr std::size_t kShown = 80;
  // Example: a 100-byte name shows its first 80 bytes, then "..." after the closing quote in place
  // of the final period.
  if (name.size() > kShown) return "Unknown command " + quoted(name.substr(0, kShown)) + "...";
  return "Unknown command " + quoted(name) + ".";
}

}  // namespace orvane::commands
