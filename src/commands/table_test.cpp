/*
 * Checks the command table through its public functions. The table-wide tests walk every row:
 * names must be unique, and each command must accept one valid value of every declared argument.
 * When a required argument is left out, the refusal must name both the key and the command, and
 * the generated TypeScript must list each command, the event topics and the service rows in order.
 * The argument tests use search_local_chunks and update_local_document_state to pin down what each
 * argument type accepts. The context tests dispatch through for_call with a temporary home to show
 * that refused calls never run, missing services fail with kNotAvailable, and stored times come
 * from the context's clock.
 */
#include "commands/table.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "commands/shared_args.h"
#include "support/temp_home.h"

namespace orvane::commands {
namespace {

using nlohmann::json;

// Throws instead of returning null, so a renamed command fails the test rather than dereferencing
// nullptr.
const Command& command_named(std::string_view name) {
  const Command* command = find_command(name);
  if (command == nullptr) throw std::runtime_error("no command");
  return *command;
}

// A valid value of each argument type.
json sample_value(ArgType type) {
  switch (type) {
    case ArgType::kText:
      return "text";
    case ArgType::kOptionalText:
      // Null is used for optional text, so the table-wide test also covers null standing in for an
      // absent value.
      return nullptr;
    case ArgType::kU64:
    case ArgType::kOptionalU64:
      // 3 fits both the required and the optional u64 forms.
      return 3;
    case ArgType::kBoolean:
      return true;
    case ArgType::kTextList:
      return json::array({"a", "b"});
  }
  // Reached only for a value outside the enum's named cases.
  return nullptr;
}

TEST(CommandTable, NamesAreUnique) {
  std::set<std::string_view> names;
  for (const auto& c : command_table()) {
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
  }
}

TEST(CommandTable, EveryCommandDecodesItsDeclaredArguments) {
  for (const auto& c : command_table()) {
    // One object holds every declared key with a sample value, and it must decode before any key
    // is removed.
    json args = json::object();
    for (const ArgSpec& declared : c.args)
      args[std::string(declared.key)] = sample_value(declared.type);
    EXPECT_TRUE(decode_args(c, args)) << c.name;
    // Each required argument, left out, is named in the refusal.
    for (const ArgSpec& declared : c.args) {
      // Only the two optional types are skipped; removing any other key must be refused.
      if (declared.type == ArgType::kOptionalText || declared.type == ArgType::kOptionalU64)
        continue;
      json without = args;
      without.erase(std::string(declared.key));
      auto refused = decode_args(c, without);
      ASSERT_FALSE(refused) << c.name << " " << declared.key;
      // The key is looked for inside double quotes, matching how argument_error quotes it.
      EXPECT_NE(refused.error().find("\"" + std::string(declared.key) + "\""), std::string::npos);
      EXPECT_NE(refused.error().find(std::string(c.name)), std::string::npos);
    }
  }
}

TEST(CommandTable, CommandMapListsEveryCommandWithItsArguments) {
  const std::string map = typescript_command_map();
  for (const auto& c : command_table()) {
    // Each command must appear as a key of the map, indented by two spaces.
    EXPECT_NE(map.find("  " + std::string(c.name) + ": {"), std::string::npos) << c.name;
  }
  // The args line follows SearchArgs' field order, with optional keys marked by ? and | null.
  EXPECT_NE(map.find("search_local_chunks: {\n    args: { documentId?: string | null; query: "
                     "string; limit?: number | null; ranking?: string | null; };\n    result: "
                     "R.ChunkCitation[];"),
            std::string::npos)
      << map;
  // A command with no arguments declares an empty record.
  EXPECT_NE(map.find("init_local_library: {\n    args: Record<string, never>;"), std::string::npos);
}

TEST(CommandTable, CommandMapDeclaresThePushChannelsTopics) {
  const std::string map = typescript_command_map();
  // The study.stream entry has the same three fields that DeltaEvents emits.
  EXPECT_NE(map.find("export interface EventMap {\n  \"updater.download\": { event: \"Started\"; "
                     "data: { contentLength?: number } } | { event: \"Progress\"; data: { "
                     "chunkLength: number } } | { event: \"Finished\" };\n  \"study.stream\": "
                     "{ streamId: string; seq: number; delta: string };\n"
                     "  \"jobs.progress\": R.JobInfo;\n}"),
            std::string::npos)
      << map;
  EXPECT_NE(map.find("export type EventTopic = keyof EventMap;"), std::string::npos);
}

TEST(CommandTable, ThePageGetsTheServiceTableInItsOrder) {
  const std::string table = typescript_service_table();
  const std::string rows[] = {
      R"({ id: "openai", label: "OpenAI", defaultModel: "gpt-4o-mini", needsKey: true })",
      R"({ id: "openrouter", label: "OpenRouter", defaultModel: "openai/gpt-4o-mini", needsKey: true })",
      R"({ id: "claude", label: "Claude", defaultModel: "claude-sonnet-4-20250514", needsKey: true })",
      R"({ id: "gemini", label: "Gemini", defaultModel: "gemini-2.0-flash", needsKey: true })",
      R"({ id: "deepseek", label: "DeepSeek", defaultModel: "deepseek-chat", needsKey: true })",
      R"({ id: "ollama", label: "Ollama", defaultModel: "llama3.2:latest", needsKey: false })",
  };
  // at advances to each found row, so the rows must appear in this order, not merely somewhere in
  // the text.
  std::size_t at = 0;
  for (const auto& row : rows) {
    const auto found = table.find(row, at);
    ASSERT_NE(found, std::string::npos) << row << "\n" << table;
    at = found;
  }
}

TEST(CommandTable, NamesMatchCaseSensitively) {
  CommandContext context = for_call({});
  // A differently cased name and the empty name are both not commands, so dispatch gives nullopt
  // rather than a failed Reply.
  EXPECT_FALSE(dispatch(context, "Init_local_library", json::object()));
  EXPECT_FALSE(dispatch(context, "", json::object()));
  // A name of 1 << 20 characters still yields a short text, because only 80 characters are echoed.
  EXPECT_LT(unknown_command_text(std::string(1 << 20, 'x')).size(), 120u);
}

TEST(ArgDecoding, TypesFollowTheArgumentTable) {
  const auto& search = command_named("search_local_chunks");
  struct Case {
    const char* args;
    bool ok;
    const char* key_in_error;
  };
  // The limit cases bracket 64 bits. 2^64 - 1 is accepted, while 2^64 no longer parses as an
  // unsigned integer and is refused, as are negatives, fractions and strings. Unknown keys are
  // ignored, and a non-object fails with the command's name in the error.
  const Case cases[] = {
      {R"({"query":"x"})", true, ""},
      {R"({"query":"x","limit":null})", true, ""},
      {R"({"query":"x","limit":0,"documentId":null})", true, ""},
      {R"({"query":"x","limit":18446744073709551615})", true, ""},
      {R"({"query":"x","limit":18446744073709551616})", false, "limit"},
      {R"({"query":"x","limit":-1})", false, "limit"},
      {R"({"query":"x","limit":2.5})", false, "limit"},
      {R"({"query":"x","limit":"3"})", false, "limit"},
      {R"({"query":null})", false, "query"},
      {R"({})", false, "query"},
      {R"({"query":7})", false, "query"},
      {R"({"query":"x","documentId":5})", false, "documentId"},
      {R"({"query":"x","unknown":[1,2,{}]})", true, ""},
      {R"([])", false, "search_local_chunks"},
      {R"("text")", false, "search_local_chunks"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_args(search, json::parse(c.args));
    EXPECT_EQ(decoded.has_value(), c.ok) << c.args;
    if (!decoded) {
      EXPECT_NE(decoded.error().find(c.key_in_error), std::string::npos) << decoded.error();
      EXPECT_NE(decoded.error().find("search_local_chunks"), std::string::npos);
    }
  }
  // The decoded values, through an argument struct of the same shape.
  auto none = decode_as<SearchArgs>("s", json::parse(R"({"query":"q","limit":null})"));
  EXPECT_EQ(none->limit, std::nullopt);
  EXPECT_EQ(none->document_id, std::nullopt);
  EXPECT_EQ(decode_as<SearchArgs>("s", json{{"query", "q"}, {"limit", 5}})->limit, 5u);
  EXPECT_FALSE(decode_as<SearchArgs>("s", json{{"query", "q"}, {"limit", -5}}));
  auto some = decode_as<SearchArgs>("s", json::parse(R"({"query":"q","documentId":"","limit":4})"));
  EXPECT_EQ(some->limit, 4u);
  EXPECT_EQ(some->document_id, "");  // empty is given and empty
}

TEST(ArgDecoding, BooleansAndListsAreStrict) {
  const auto& update = command_named("update_local_document_state");
  struct Case {
    const char* args;
    const char* key_in_error;  // empty: accepted
  };
  // favorite is a required boolean and tags is a required text list. The string "true", the number
  // 1, a list containing a number, and null are all refused.
  const Case cases[] = {
      {R"({"documentId":"d","tags":[],"favorite":false})", ""},
      {R"({"documentId":"d","tags":["a","b"],"favorite":true})", ""},
      {R"({"documentId":"d","tags":[]})", "favorite"},
      {R"({"documentId":"d","tags":[],"favorite":"true"})", "favorite"},
      {R"({"documentId":"d","tags":[],"favorite":1})", "favorite"},
      {R"({"documentId":"d","tags":["a",1],"favorite":true})", "tags"},
      {R"({"documentId":"d","tags":null,"favorite":true})", "tags"},
      {R"({"tags":"a","favorite":"x"})", "documentId"},  // the first bad key is named
  };
  for (const auto& c : cases) {
    auto decoded = decode_args(update, json::parse(c.args));
    // An empty key_in_error marks a case that must be accepted.
    if (*c.key_in_error == '\0') {
      EXPECT_TRUE(decoded) << c.args;
    } else {
      ASSERT_FALSE(decoded) << c.args;
      EXPECT_NE(decoded.error().find(std::string("\"") + c.key_in_error + "\""), std::string::npos)
          << decoded.error();
    }
  }
}

TEST(ArgDecoding, RejectedCallNeverRunsTheBody) {
  // While home lives, the library folder resolves to home.library(), as a later test checks, so
  // the library's absence can be observed.
  orvane::test_support::TempHome home;
  CommandContext context = for_call({});
  // favorite is missing, so decoding refuses the call before the body could open the library.
  auto outcome = dispatch(context, "update_local_document_state",
                          json::parse(R"({"documentId":"d","tags":[]})"));
  ASSERT_TRUE(outcome);
  ASSERT_FALSE(*outcome);
  EXPECT_NE(outcome->error().find("favorite"), std::string::npos);
  // A body that ran would have opened (and created) the library.
  EXPECT_FALSE(std::filesystem::exists(home.library()));
}

TEST(CommandTable, NoArgumentCommandsIgnoreWhatTheyReceive) {
  orvane::test_support::TempHome home;
  CommandContext context = for_call({});
  // Extra keys, even nested ones, are ignored by a command that declares no arguments.
  auto outcome = dispatch(context, "init_local_library", json::parse(R"({"x":[1,{"y":null}]})"));
  ASSERT_TRUE(outcome && *outcome) << (outcome && !*outcome ? outcome->error().text() : "");
}

TEST(CommandContext, TheTransportResolvesTheFolderAndAMissingServiceIsAnError) {
  {
    orvane::test_support::TempHome home;
    EXPECT_EQ(for_call({}).library_folder, home.library());
    // With HOME unset, for_call itself still returns. The resolution error surfaces as the
    // command's error once the command reads the folder.
    unsetenv("HOME");
    CommandContext context = for_call({});
    auto outcome = dispatch(context, "get_or_create_device_id", json::object());
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->error(), "Unable to resolve home directory");
  }
  orvane::test_support::TempHome home;
  // No dialogs, no reader scope, no credential store, no HTTP client.
  CommandContext context = for_call({});
  for (const char* name :
       {"open_local_document", "open_local_documents", "list_local_documents", "get_auth_token",
        "get_ollama_status", "export_local_study_artifacts_markdown"}) {
    auto outcome = dispatch(context, name, json::object());
    ASSERT_TRUE(outcome) << name;
    ASSERT_FALSE(*outcome) << name;
    EXPECT_EQ(outcome->error(), kNotAvailable) << name;
  }
}

TEST(CommandContext, StoredTimesComeFromItsClock) {
  orvane::test_support::TempHome home;
  CommandContext context = for_call({});
  // 1765000000999 ms: created_at expects the whole seconds, 1765000000, and the empty title
  // becomes the kind plus those seconds. The id keeps all of the milliseconds.
  context.now = [] { return std::int64_t{1'765'000'000'999}; };
  auto saved = dispatch(
      context, "save_local_study_artifact",
      json{{"kind", "note"}, {"title", ""}, {"body", "B"}, {"sourceChunkIds", json::array()}});
  ASSERT_TRUE(saved && *saved) << (saved && !*saved ? saved->error().text() : "");
  const Json artifact = (*saved)->to_json();
  EXPECT_EQ(artifact["created_at"], 1'765'000'000);
  EXPECT_EQ(artifact["title"], "note 1765000000");
  EXPECT_TRUE(artifact["id"].get<std::string>().starts_with("artifact-1765000000999-"));
}

TEST(Reply, BytesEncodeAsArrayOfNumbers) {
  EXPECT_EQ(Reply::of_bytes({0, 7, 255}).to_json().dump(), "[0,7,255]");
  EXPECT_EQ(Reply::of(Json("text")).to_json().dump(), "\"text\"");
}

}  // namespace
}  // namespace orvane::commands
