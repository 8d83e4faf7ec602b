// Provider keys against a real credential store: suites named Keyring* run
// in a private D-Bus session with an unlocked gnome-keyring, NoKeyring* in
// one without any secret service.
#include "ai/keys.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/linux/secret_credential_store.h"
#include "support/temp_home.h"

namespace orvane::ai {
namespace {

namespace fs = std::filesystem;

class KeyringProviderKeys : public ::testing::Test {
 protected:
  // The keyring lives as long as the session, across tests: an empty entry
  // counts as no key, so every test starts from none.
  void SetUp() override {
    for (const char* id : {"openai", "claude", "anthropic", "gemini", "ollama"}) {
      ASSERT_TRUE(store_.write(platform::kCredentialService, provider_account(id), ""));
    }
  }

  std::optional<std::string> entry(std::string_view id) {
    auto read = store_.read(platform::kCredentialService, provider_account(id));
    EXPECT_TRUE(read) << read.error();
    return read ? *read : std::nullopt;
  }

  fs::path legacy(const std::string& name, const std::string& content) {
    return home_.write_file(".orvane-tutor/" + name, content);
  }

  fs::path dir() const { return home_.library(); }

  test_support::TempHome home_;
  platform::SecretCredentialStore store_;
};

TEST_F(KeyringProviderKeys, AnthropicIsStoredUnderClaudeAndFoundByBothNames) {
  auto saved = save_provider_key(store_, dir(), " Anthropic ", "  sk-ant-1  ");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, (ProviderKeyStatus{"claude", true, "os_keychain", ""}));
  EXPECT_EQ(entry("claude"), "  sk-ant-1  ") << "stored unchanged";
  EXPECT_EQ(entry("anthropic"), "");
  for (const char* name : {"claude", "anthropic", "CLAUDE"}) {
    auto key = load_provider_key(store_, dir(), name);
    ASSERT_TRUE(key) << name << ": " << key.error();
    EXPECT_EQ(*key, "  sk-ant-1  ") << name;
    EXPECT_EQ(provider_key_status(store_, dir(), name),
              (ProviderKeyStatus{"claude", true, "os_keychain", ""}))
        << name;
  }
  EXPECT_EQ(to_json(*saved).dump(),
            R"({"provider":"claude","stored":true,"storage":"os_keychain","error_code":""})");
}

TEST_F(KeyringProviderKeys, OllamaNeedsNoKey) {
  auto saved = save_provider_key(store_, dir(), "Ollama", "ignored");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, (ProviderKeyStatus{"ollama", true, "local_runtime", ""}));
  EXPECT_EQ(entry("ollama"), "") << "nothing stored";
  EXPECT_EQ(provider_key_status(store_, dir(), "ollama"),
            (ProviderKeyStatus{"ollama", true, "local_runtime", ""}));
  auto key = load_provider_key(store_, dir(), "ollama");
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(*key, "");
}

TEST_F(KeyringProviderKeys, BlankKeysCountAsAbsent) {
  for (const char* blank : {"", "   ", "\n\t"}) {
    ASSERT_TRUE(save_provider_key(store_, dir(), "openai", blank));
    EXPECT_EQ(provider_key_status(store_, dir(), "openai"),
              (ProviderKeyStatus{"openai", false, "none", ""}));
    auto key = load_provider_key(store_, dir(), "openai");
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error(), "No AI key saved for openai.");
    EXPECT_EQ(key.error().code, errc::kAiNoKey);
    EXPECT_EQ(key.error().params, (ErrorParams{{"provider", "openai"}}));
  }
  // A blank legacy file is no key either, and stays where it is.
  const auto file = legacy("openai.key", " \n");
  auto key = load_provider_key(store_, dir(), "openai");
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), "No AI key saved for openai.");
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(KeyringProviderKeys, LegacyKeyFileMovesIntoTheStoreOnFirstUse) {
  const auto file = legacy("openai.key", "sk-legacy\n");
  EXPECT_EQ(provider_key_status(store_, dir(), "openai"),
            (ProviderKeyStatus{"openai", true, "legacy_file", ""}));
  EXPECT_TRUE(fs::exists(file)) << "asking for the status migrates nothing";

  auto key = load_provider_key(store_, dir(), "openai");
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(*key, "sk-legacy\n") << "as read";
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(entry("openai"), "sk-legacy\n");
  EXPECT_EQ(provider_key_status(store_, dir(), "openai"),
            (ProviderKeyStatus{"openai", true, "os_keychain", ""}));

  // An "anthropic.key" from the earlier layout serves "claude"; it is stored
  // under the id whose file it was, and every file of the provider goes.
  const auto claude_file = legacy("claude.key", "");
  const auto anthropic_file = legacy("anthropic.key", "sk-old-ant");
  auto claude = load_provider_key(store_, dir(), "claude");
  ASSERT_TRUE(claude) << claude.error();
  EXPECT_EQ(*claude, "sk-old-ant");
  EXPECT_EQ(entry("anthropic"), "sk-old-ant");
  EXPECT_FALSE(fs::exists(anthropic_file));
  EXPECT_FALSE(fs::exists(claude_file));
}

TEST_F(KeyringProviderKeys, StoredKeyWinsAndSavingRemovesLegacyFiles) {
  ASSERT_TRUE(save_provider_key(store_, dir(), "gemini", "sk-store"));
  const auto file = legacy("gemini.key", "sk-file");
  auto key = load_provider_key(store_, dir(), "gemini");
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(*key, "sk-store");
  EXPECT_TRUE(fs::exists(file));

  const auto claude_file = legacy("claude.key", "a");
  const auto anthropic_file = legacy("anthropic.key", "b");
  ASSERT_TRUE(save_provider_key(store_, dir(), "claude", "sk-new"));
  EXPECT_FALSE(fs::exists(claude_file));
  EXPECT_FALSE(fs::exists(anthropic_file));
}

TEST_F(KeyringProviderKeys, UnreadableLegacyFileStopsTheSearch) {
  legacy("openai.key", "sk-\xff\xfe");
  auto key = load_provider_key(store_, dir(), "openai");
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), "The key file openai.key is not UTF-8 text.");

  fs::remove(dir() / "openai.key");
  fs::create_directories(dir() / "openai.key");
  key = load_provider_key(store_, dir(), "openai");
  ASSERT_FALSE(key);
  EXPECT_NE(key.error().find("(os error 21)"), std::string::npos) << key.error();
}

TEST_F(KeyringProviderKeys, ProviderIdsCannotReachFilesOutsideTheLibrary) {
  // "../escape" would name home/escape.key next to the library directory.
  const auto outside = home_.write_file("escape.key", "not a key");
  auto key = load_provider_key(store_, dir(), "../escape");
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), "No AI key saved for ../escape.");
  EXPECT_EQ(provider_key_status(store_, dir(), "../escape").storage, "none");
  ASSERT_TRUE(save_provider_key(store_, dir(), "../escape", "k"));
  remove_legacy_key_files(dir(), "../escape");
  EXPECT_TRUE(fs::exists(outside));
}

class NoKeyringProviderKeys : public ::testing::Test {
 protected:
  test_support::TempHome home_;
  platform::SecretCredentialStore store_;
};

TEST_F(NoKeyringProviderKeys, StoreFailuresLeaveLegacyKeysInPlace) {
  const auto dir = home_.library();
  auto saved = save_provider_key(store_, dir, "openai", "sk-1");
  ASSERT_FALSE(saved);
  EXPECT_FALSE(saved.error().empty());
  EXPECT_EQ(saved.error().find("sk-1"), std::string::npos);
  EXPECT_EQ(saved.error().code, errc::kCredentialsUnavailable) << "the store's code is kept";
  // An unreadable store is no absent key: the status and the loading name
  // the store's failure, so the learner is not sent to set the key again.
  EXPECT_EQ(provider_key_status(store_, dir, "openai"),
            (ProviderKeyStatus{"openai", false, "unavailable",
                               std::string(errc::kCredentialsUnavailable)}));
  auto missing = load_provider_key(store_, dir, "openai");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, errc::kCredentialsUnavailable);
  EXPECT_NE(missing.error(), "No AI key saved for openai.");

  // A legacy key is still usable, and stays because the store did not take it.
  const auto file = home_.write_file(".orvane-tutor/openai.key", "sk-legacy");
  EXPECT_EQ(provider_key_status(store_, dir, "openai").storage, "legacy_file");
  auto key = load_provider_key(store_, dir, "openai");
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(*key, "sk-legacy");
  EXPECT_TRUE(fs::exists(file));
}

}  // namespace
}  // namespace orvane::ai
