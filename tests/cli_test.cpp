// The CLI contract that tests and benchmarks rely on.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/temp_home.h"

namespace orvane::test_support {
namespace {

// A first run from an empty home must exit 0 and print exactly one JSON line. The comparison is
// byte for byte, so the key order, the absence of spaces and the final newline are all part of the
// contract, as are the zero counts and the single setting.
TEST(Cli, FirstRunCreatesLibraryAndReportsStatus) {
  TempHome home;
  auto run = run_cli({"call", "init_local_library"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string expected =
      R"({"database_path":")" + (home.library() / "orvane-tutor-local.db").string() +
      R"(","schema_version":3,"documents":0,"notes":0,"study_artifacts":0,"chunks":0,"settings":1})"
      "\n";
  EXPECT_EQ(run.out, expected);
  // The printed path must also be where the database file now exists.
  EXPECT_TRUE(std::filesystem::exists(home.library() / "orvane-tutor-local.db"));
}

// Exit codes are 2 for a command name not in the table, 1 when a known command rejects its
// arguments, and 64 for usage errors. Names are case-sensitive, so "Init_local_library" gets 2.
TEST(Cli, ExitCodesFollowTheContract) {
  TempHome home;
  // The same rejected arguments are given inline, as "-" read from stdin, and as @file. Each
  // source must reach the command's check and give 1 with "limit" in stderr, while an @file that
  // cannot be read is a usage error (64).
  const auto args_file = home.write_file("args.json", R"({"query":"x","limit":-1})");
  struct Case {
    std::vector<std::string> args;
    std::string stdin_text;
    int exit_code;
    std::string in_stderr;
  };
  // Two cases show the order of checks. An unknown name with bad UTF-8 still gets 2, so the name
  // is checked first. "[1]" parses but is not an object, so it is the command's rejection (1), not
  // a usage error.
  const Case cases[] = {
      {{"call", "Init_local_library"}, "", 2, "Init_local_library"},
      {{"call", "search_local_chunks", R"({"query":"x","limit":-1})"}, "", 1, "limit"},
      {{"call", "search_local_chunks", "-"}, R"({"query":"x","limit":-1})", 1, "limit"},
      {{"call", "search_local_chunks", "@" + args_file.string()}, "", 1, "limit"},
      {{"call", "search_local_chunks", "@/no/such/file"}, "", 64, "usage"},
      {{"call", "init_local_library", "{not json"}, "", 64, "usage"},
      {{"call", "init_local_library", "--bogus"}, "", 64, "--bogus"},
      {{"call", "init_local_library", "[1]"}, "", 1, "init_local_library"},
      {{"call", "search_local_chunks", "{\"query\":\"\xff\"}"}, "", 1, "UTF-8"},
      {{"call", "search_local_chunks", R"({"query":"\ud800"})"}, "", 1, "UTF-8"},
      {{"call", "nope", "{\"query\":\"\xff\"}"}, "", 2, "nope"},
      {{"call", "init_local_library", "{\"x\":\"\xff\"}"}, "", 1, "UTF-8"},
      {{"call"}, "", 64, "usage"},
      {{"frobnicate"}, "", 64, "usage"},
      {{"call", "open_local_document", "--pick"}, "", 64, "--pick"},
      {{"call", "init_local_library", "--service", "openai"}, "", 64, "NAME=BASE_URL"},
  };
  for (const auto& c : cases) {
    auto run = run_cli(c.args, c.stdin_text);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args.back() << "\n" << run.err;
    EXPECT_NE(run.err.find(c.in_stderr), std::string::npos) << run.err;
    // Every failure keeps stdout empty, so a caller parsing stdout never sees partial output.
    EXPECT_TRUE(run.out.empty());
  }
  // None of these calls may reach a command body (which would create the library).
  EXPECT_FALSE(std::filesystem::exists(home.library()));
}

// Dialog and service options after the JSON arguments are accepted even by a command that ignores
// them. --service takes NAME=BASE_URL as one argument.
TEST(Cli, AcceptsDialogAndServiceOptions) {
  TempHome home;
  auto run = run_cli({"call", "init_local_library", "{}", "--pick", "a.md", "--save-as", "out.md",
                      "--service", "openai=http://127.0.0.1:9"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
}

}  // namespace
}  // namespace orvane::test_support
