/*
 * Tests the command table and its argument decoding. They check that every command name is listed
 * once and matched exactly, and that decode_args checks each argument's JSON type against the
 * command's argument table. A rejected argument gets an error that names both the key and the
 * command, and a rejected call never runs its command. Byte replies must serialize as JSON arrays
 * of numbers. Tests that may run a command use a TempHome, so any library it opens is a temporary
 * one.
 */
#include "shell/commands/command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "support/temp_home.h"

namespace orvane::commands {
namespace {

using nlohmann::json;

// Scans the table for an exact name match and throws when none is found, so a test that looks up a
// renamed command fails instead of holding a bad reference.
const Command& find_command(std::string_view name) {
  for (const auto& c : command_table()) {
    if (c.name == name) return c;
  }
  throw std::runtime_error("no command");
}

// The set drops duplicates, so the set and the table both being 31 proves no name repeats. Adding
// or removing a command changes both expected counts.
TEST(CommandTable, ListsEveryCommandOnce) {
  std::set<std::string_view> names;
  for (const auto& c : command_table()) names.insert(c.name);
  EXPECT_EQ(names.size(), 31u);
  EXPECT_EQ(command_table().size(), 31u);
}

TEST(CommandTable, NamesMatchCaseSensitively) {
  CommandContext context;
  // This name differs from init_local_library only in its first letter, so dispatch must not fold
  // case. A falsy outcome means the command is unknown.
  EXPECT_FALSE(dispatch(context, "Init_local_library", json::object()));
  EXPECT_FALSE(dispatch(context, "", json::object()));
  // The name is 1 << 20 = 1,048,576 characters, yet the unknown-command text stays under 120
  // characters.
  EXPECT_LT(unknown_command_text(std::string(1 << 20, 'x')).size(), 120u);
}

// For search_local_chunks, a null optional argument counts as not given, and extra keys are
// ignored. The last accepted limit and the value one above it fix the exact upper end of limit's
// range. Negative, fractional and quoted numbers are refused rather than converted. Arguments that
// are not an object fail, and their error names the command.
TEST(ArgDecoding, TypesFollowTheArgumentTable) {
  const auto& search = find_command("search_local_chunks");
  struct Case {
    const char* args;
    bool ok;
    const char* key_in_error;
  };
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
  // Every failure must mention both the offending key and the command's name.
  for (const auto& c : cases) {
    auto decoded = decode_args(search, json::parse(c.args));
    EXPECT_EQ(decoded.has_value(), c.ok) << c.args;
    if (!decoded) {
      EXPECT_NE(decoded.error().find(c.key_in_error), std::string::npos) << decoded.error();
      EXPECT_NE(decoded.error().find("search_local_chunks"), std::string::npos);
    }
  }
  // A null limit reads back the same as an omitted documentId: nullopt.
  auto none = decode_args(search, json::parse(R"({"query":"q","limit":null})"));
  EXPECT_EQ(none->optional_u64("limit"), std::nullopt);
  EXPECT_EQ(none->optional_text("documentId"), std::nullopt);
  EXPECT_EQ(decode_args(search, json{{"query", "q"}, {"limit", 5}})->optional_u64("limit"), 5u);
  EXPECT_FALSE(decode_args(search, json{{"query", "q"}, {"limit", -5}}));
  auto some = decode_args(search, json::parse(R"({"query":"q","documentId":"","limit":4})"));
  EXPECT_EQ(some->optional_u64("limit"), 4u);
  EXPECT_EQ(some->optional_text("documentId"), "");  // empty is given and empty
}

// Booleans and lists get no coercion: "true" and 1 are not booleans, a null tags is not an empty
// list, and one non-string element fails the whole list.
TEST(ArgDecoding, BooleansAndListsAreStrict) {
  const auto& update = find_command("update_local_document_state");
  struct Case {
    const char* args;
    const char* key_in_error;  // empty: accepted
  };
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
    // An empty key_in_error marks a case that must decode.
    if (*c.key_in_error == '\0') {
      EXPECT_TRUE(decoded) << c.args;
    } else {
      ASSERT_FALSE(decoded) << c.args;
      // The key is searched for in quotes, so the error must name it as a quoted key rather than
      // merely contain the word.
      EXPECT_NE(decoded.error().find(std::string("\"") + c.key_in_error + "\""), std::string::npos)
          << decoded.error();
    }
  }
}

// The outcome has two layers: the outer one is true because the command exists, and the inner one
// is false because its arguments were refused.
TEST(ArgDecoding, RejectedCallNeverRunsTheBody) {
  orvane::testing::TempHome home;
  CommandContext context;
  auto outcome = dispatch(context, "update_local_document_state",
                          json::parse(R"({"documentId":"d","tags":[]})"));
  ASSERT_TRUE(outcome);
  ASSERT_FALSE(*outcome);
  EXPECT_NE(outcome->error().find("favorite"), std::string::npos);
  // A body that ran would have opened (and created) the library.
  EXPECT_FALSE(std::filesystem::exists(home.library()));
}

// init_local_library takes no arguments, so any object it receives, however nested, is ignored
// rather than refused.
TEST(CommandTable, NoArgumentCommandsIgnoreWhatTheyReceive) {
  orvane::testing::TempHome home;
  CommandContext context;
  auto outcome = dispatch(context, "init_local_library", json::parse(R"({"x":[1,{"y":null}]})"));
  // On failure, the inner error is printed; an unknown command prints nothing.
  ASSERT_TRUE(outcome && *outcome) << (outcome && !*outcome ? outcome->error() : "");
}

// of_bytes gives a JSON array with one number per byte, while of passes a JSON value through
// unchanged.
TEST(Reply, BytesEncodeAsArrayOfNumbers) {
  EXPECT_EQ(Reply::of_bytes({0, 7, 255}).to_json().dump(), "[0,7,255]");
  EXPECT_EQ(Reply::of(Json("text")).to_json().dump(), "\"text\"");
}

}  // namespace
}  // namespace orvane::commands
