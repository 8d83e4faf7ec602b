#include "ai/preferences.h"

#include <gtest/gtest.h>

#include "library/database.h"
#include "support/temp_home.h"

namespace orvane::ai {
namespace {

TEST(AiPreferences, SavesOnlyKnownServicesTrimmedAndLowerCased) {
  struct Case {
    const char* provider;
    const char* model;
    AiPreferences stored;
  };
  const Case cases[] = {
      {" Gemini ", " gemini-2.0-flash ", {"gemini", "gemini-2.0-flash"}},
      {"OLLAMA", "", {"ollama", ""}},
      // The page offers "claude"; the synonym is not kept as a choice.
      {"Anthropic", "claude-x", {"local_retrieval", "claude-x"}},
      {"", "m", {"local_retrieval", "m"}},
      {"openai-compatible", "m", {"local_retrieval", "m"}},
      {"local_retrieval", "  ", {"local_retrieval", ""}},
  };
  test_support::TempHome home;
  for (const auto& c : cases) {
    auto saved = save_ai_preferences(home.library(), c.provider, c.model);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, c.stored) << c.provider;
    auto loaded = load_ai_preferences(home.library());
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, c.stored) << c.provider;
  }
}

TEST(AiPreferences, ReadsTheProviderBackAsStored) {
  test_support::TempHome home;
  auto fresh = load_ai_preferences(home.library());
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(*fresh, (AiPreferences{"local_retrieval", ""}));

  struct Case {
    const char* stored;
    const char* read;
  };
  // Written by another program version or by hand: not normalised on reading.
  const Case cases[] = {
      {" OpenAI ", " OpenAI "}, {"   ", "local_retrieval"}, {"", "local_retrieval"}};
  for (const auto& c : cases) {
    {
      auto db = library::open_library_database(home.library());
      ASSERT_TRUE(db) << db.error();
      ASSERT_TRUE(library::write_setting(*db, kProviderSetting, c.stored));
    }
    auto loaded = load_ai_preferences(home.library());
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->provider, c.read) << '"' << c.stored << '"';
  }
  EXPECT_EQ(to_json(AiPreferences{"openai", "gpt-4o"}).dump(),
            R"({"provider":"openai","model":"gpt-4o"})");
}

TEST(AiPreferences, DatabaseErrorsAreReported) {
  test_support::TempHome home;
  // A file where the library directory should be.
  home.write_file(".orvane-tutor", "not a directory");
  EXPECT_FALSE(load_ai_preferences(home.library()));
  EXPECT_FALSE(save_ai_preferences(home.library(), "openai", "m"));
}

}  // namespace
}  // namespace orvane::ai
