// The sign-in token against the real keyring (KeyringAuthToken, run in the
// keyring session) and with no secret service on the bus (NoKeyringAuthToken).
#include "account/auth_token.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/linux/secret_credential_store.h"
#include "platform/read_file.h"
#include "support/temp_home.h"

namespace orvane::account {
namespace {

namespace fs = std::filesystem;
using orvane::test_support::TempHome;

// Works against the real keyring, whose token entry is shared by every test; SetUp saves the empty
// text so each one starts signed out.
class KeyringAuthToken : public ::testing::Test {
 protected:
  // The keyring outlives each test: start every one signed out.
  void SetUp() override { ASSERT_TRUE(save_auth_token(store_, home_.library(), "")); }

  // Writes the same file that home_.library() / "auth-token" names in LegacyFileCases, so the
  // library folder is .orvane-tutor under the temporary home.
  fs::path legacy(const std::string& text) {
    return home_.write_file(".orvane-tutor/auth-token", text);
  }

  platform::SecretCredentialStore store_;
  TempHome home_;
};

// A stored token makes get_auth_token return before the directory is used, so the stale legacy
// file is neither read nor deleted, and the trailing line break of the saved token comes back
// unchanged.
TEST_F(KeyringAuthToken, SavedTokenIsReturnedWithoutLookingAtTheLibrary) {
  ASSERT_TRUE(save_auth_token(store_, home_.library(), "token-1\n"));
  const fs::path stale = legacy("older token");
  {
    // With no home directory at all, any look at the library would fail.
    const char* home = std::getenv("HOME");
    const std::string saved_home = home;
    // HOME is restored before the assertion below, which would otherwise return early and leave
    // later tests without a home directory.
    unsetenv("HOME");
    auto token = get_auth_token(store_, home_.library());
    setenv("HOME", saved_home.c_str(), 1);
    ASSERT_TRUE(token) << token.error();
    EXPECT_EQ(*token, "token-1\n");
  }
  EXPECT_EQ(platform::read_file(stale).value(), "older token");
}

// Non-ASCII text and the trailing line break survive the move; the second call finds the token in
// the store, since the file is gone.
TEST_F(KeyringAuthToken, LegacyFileIsMigratedUnchangedAndDeleted) {
  const fs::path file = legacy("tök-en\n");
  auto first = get_auth_token(store_, home_.library());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, "tök-en\n");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(store_.read(platform::kCredentialService, "auth:token").value(), "tök-en\n");
  EXPECT_EQ(get_auth_token(store_, home_.library()).value(), "tök-en\n");
}

// Blank files (the ideographic space counts as blank, as the expectation shows) are deleted
// without being moved, and a file that is not UTF-8 fails in read_text_file before anything is
// written. So the store stays empty in every case.
TEST_F(KeyringAuthToken, LegacyFileCases) {
  struct Case {
    std::string name;
    std::optional<std::string> file;  // nullopt: no legacy file
    Result<std::string> expected;
    bool file_stays;
  };
  const Case cases[] = {
      {"no file, signed out", std::nullopt, std::string(), false},
      {"white space only is deleted", " \n\t\u3000\r\n", std::string(), false},
      {"empty file is deleted", "", std::string(), false},
      {"a file that is not UTF-8 is the error and stays", "tok\xff\xfe",
       fail("stream did not contain valid UTF-8"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears whatever the previous case left, so each case starts with only its own file.
    fs::remove(home_.library() / "auth-token");
    if (c.file) legacy(*c.file);
    EXPECT_EQ(get_auth_token(store_, home_.library()), c.expected);
    EXPECT_EQ(fs::exists(home_.library() / "auth-token"), c.file_stays);
    EXPECT_EQ(store_.read(platform::kCredentialService, "auth:token").value(), "");
  }
}

// The store is empty after SetUp, so the directory's error is returned as it was given.
TEST_F(KeyringAuthToken, UnknownLibraryFolderIsAnErrorOnlyWhenNoTokenIsStored) {
  auto token = get_auth_token(store_, fail("Unable to resolve home directory"));
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error(), "Unable to resolve home directory");
}

// Saving deletes the legacy file without reading it.
TEST_F(KeyringAuthToken, SaveReplacesTheTokenAndRemovesTheLegacyFile) {
  const fs::path file = legacy("legacy token");
  ASSERT_TRUE(save_auth_token(store_, home_.library(), "new token"));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(get_auth_token(store_, home_.library()).value(), "new token");
  // Saving the empty text signs out.
  ASSERT_TRUE(save_auth_token(store_, home_.library(), ""));
  EXPECT_EQ(get_auth_token(store_, home_.library()).value(), "");
}

// With no secret service, a failed read counts as signed out. A legacy file still has to be moved,
// so the failing write returns the bus error and the file stays. Saving fails the same way and
// returns before the file is removed.
TEST(NoKeyringAuthToken, WithoutAStoreNothingMovesAndSavingFails) {
  const std::string bus_error =
      "The name org.freedesktop.secrets was not provided by any .service files";
  TempHome home;
  platform::SecretCredentialStore store;
  EXPECT_EQ(get_auth_token(store, home.library()).value(), "");

  const fs::path file = home.write_file(".orvane-tutor/auth-token", "legacy token");
  EXPECT_EQ(get_auth_token(store, home.library()), Result<std::string>(fail(bus_error)));
  EXPECT_EQ(platform::read_file(file).value(), "legacy token");

  EXPECT_EQ(save_auth_token(store, home.library(), "new"), Result<void>(fail(bus_error)));
  EXPECT_EQ(platform::read_file(file).value(), "legacy token");
}

}  // namespace
}  // namespace orvane::account
