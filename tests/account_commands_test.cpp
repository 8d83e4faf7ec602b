// The four account commands through the CLI: with gnome-keyring on the bus
// (KeyringAccountCommands), with no secret service (NoKeyringAccountCommands),
// and the ones that need neither.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/read_file.h"
#include "support/recording_browser.h"
#include "support/temp_home.h"

namespace orvane::test_support {
namespace {

using PlainJson = nlohmann::json;

// The account commands run end to end through run_cli, each test in a fresh TempHome, with checks
// on exit code, stdout and stderr. With a keyring, an auth token is saved and read back, an empty
// save reads back as an empty string, and a legacy token file is read once and then removed.
// Without a secret service, reading reports signed out while saving fails with the bus error text.
// The device id is created once and kept, and open_external_url reaches RecordingBrowser only for
// URLs it accepts.
TEST(KeyringAccountCommands, TokenIsSavedReadAndMigrated) {
  TempHome home;
  struct Step {
    std::vector<std::string> args;
    std::string out;
  };
  // The steps run in order and each must exit 0. An empty token is accepted and reads back as "",
  // so the list starts and ends signed out.
  const Step steps[] = {
      {{"call", "save_auth_token", R"({"token":""})"}, "\"Signed in\"\n"},
      {{"call", "get_auth_token"}, "\"\"\n"},
      {{"call", "save_auth_token", R"({"token":"tok\u00e9n-1"})"}, "\"Signed in\"\n"},
      {{"call", "get_auth_token"}, "\"tokén-1\"\n"},
      {{"call", "save_auth_token", R"({"token":""})"}, "\"Signed in\"\n"},
  };
  for (const auto& step : steps) {
    auto run = run_cli(step.args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // A failure names the command, for example get_auth_token.
    EXPECT_EQ(run.out, step.out) << step.args.at(1);
  }
  // The keyring now holds the empty token, so the read that follows picks up this legacy file
  // instead.
  const auto legacy = home.write_file(".orvane-tutor/auth-token", "legacy-token\n");
  auto migrated = run_cli({"call", "get_auth_token"});
  // The file's trailing newline is kept and printed as the JSON escape \n.
  EXPECT_EQ(migrated.out, "\"legacy-token\\n\"\n") << migrated.err;
  EXPECT_FALSE(std::filesystem::exists(legacy));
  // The file is gone, yet the same token is read again, so the migrated value was stored
  // elsewhere.
  EXPECT_EQ(run_cli({"call", "get_auth_token"}).out, "\"legacy-token\\n\"\n");
  // Clears the token so the keyring is left signed out.
  EXPECT_EQ(run_cli({"call", "save_auth_token", R"({"token":""})"}).exit_code, 0);
}

TEST(NoKeyringAccountCommands, SignedOutAndSavingFails) {
  TempHome home;
  // Without a secret service a read is not an error: it exits 0 with an empty string.
  auto read = run_cli({"call", "get_auth_token"});
  EXPECT_EQ(read.exit_code, 0) << read.err;
  EXPECT_EQ(read.out, "\"\"\n");
  auto saved = run_cli({"call", "save_auth_token", R"({"token":"t"})"});
  EXPECT_EQ(saved.exit_code, 1);
  // The bus activation error reaches stderr unchanged.
  EXPECT_EQ(saved.err, "The name org.freedesktop.secrets was not provided by any .service files\n");
}

TEST(AccountCommands, DeviceIdIsStable) {
  TempHome home;
  auto first = run_cli({"call", "get_or_create_device_id"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  // Stdout is a JSON string, and parsing it gives the bare id.
  const std::string id = PlainJson::parse(first.out);
  EXPECT_TRUE(id.starts_with("desktop-")) << id;
  // The file in the library folder holds exactly the id, with no quotes and no newline.
  EXPECT_EQ(platform::read_file(home.library() / "device-id").value(), id);
  EXPECT_EQ(run_cli({"call", "get_or_create_device_id"}).out, first.out);
}

TEST(AccountCommands, OpenExternalUrl) {
  TempHome home;
  // Quotes, ';', '|' and '&' in the URL check that it reaches the browser unchanged as a single
  // argument.
  const std::string url = "https://orvane.example/auth/desktop-login/?a=1&b='x' \"y\";z|w";
  auto opened = run_cli({"call", "open_external_url", PlainJson{{"url", url}}.dump()});
  EXPECT_EQ(opened.exit_code, 0) << opened.err;
  EXPECT_EQ(opened.out, "\"Browser authorization opened.\"\n");
  // Exactly one launch is expected, and its only argument is the URL.
  EXPECT_EQ(RecordingBrowser::launches(1), (std::vector<std::vector<std::string>>{{url}}));

  // Each of these is refused: plain http to a host that only starts with "localhost", an
  // upper-case scheme, a leading '-', and ftp.
  for (const std::string refused : {"http://localhost.example.com", "HTTPS://orvane.example",
                                    "-https://x", "ftp://orvane.example"}) {
    auto run = run_cli({"call", "open_external_url", PlainJson{{"url", refused}}.dump()});
    EXPECT_EQ(run.exit_code, 1) << refused;
    EXPECT_EQ(run.err, "Only HTTPS or localhost authorization URLs are allowed.\n");
  }
  // None of the refused URLs was handed to the browser.
  EXPECT_TRUE(RecordingBrowser::launches(0).empty());
}

}  // namespace
}  // namespace orvane::test_support
