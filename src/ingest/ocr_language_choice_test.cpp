/*
 * Exercises the language settings against a fresh library database in a temporary home. Each case
 * sets an interface locale and a learner's choice through the public calls, then reads the result
 * back. The choice cases call choose_ocr_languages, which checks installed data, so they pass only
 * where the eng, deu, fra and spa data files exist in tessdata_folder().
 */
#include "ingest/ocr_language_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "library/database.h"
#include "support/temp_home.h"

namespace orvane::ingest {
namespace {

using orvane::test_support::TempHome;

TEST(OcrLanguageChoice, TheChoiceWinsOverTheInterfaceLanguage) {
  // A locale of nullopt skips note_interface_language. A choice of nullopt skips
  // choose_ocr_languages, while an empty vector calls it with no codes.
  struct Case {
    std::string name;
    std::optional<std::string> locale;               // reported by the page
    std::optional<std::vector<std::string>> choice;  // chosen by the learner
    std::vector<std::string> read_in;                // English first
    bool chosen;
  };
  const std::vector<Case> cases = {
      {"nothing known", std::nullopt, std::nullopt, {"eng"}, false},
      {"German interface", "de", std::nullopt, {"eng", "deu"}, false},
      {"English interface", "en", std::nullopt, {"eng"}, false},
      {"Chinese interface", "zh", std::nullopt, {"eng", "chi_sim"}, false},
      {"a locale that is not the interface's", "tlh", std::nullopt, {"eng"}, false},
      {"a choice over the interface",
       "de",
       std::vector<std::string>{"fra", "spa"},
       {"eng", "fra", "spa"},
       true},
      {"English alone is a choice", "de", std::vector<std::string>{"eng"}, {"eng"}, true},
      {"an empty choice returns to the default",
       "ru",
       std::vector<std::string>{},
       {"eng", "rus"},
       false},
  };
  // A new TempHome per case keeps one case's stored settings from reaching the next.
  for (const auto& c : cases) {
    TempHome home;
    auto db = library::open_library_database(home.library());
    ASSERT_TRUE(db) << db.error();
    if (c.locale) {
      ASSERT_TRUE(note_interface_language(*db, *c.locale));
    }
    if (c.choice) {
      auto stored = choose_ocr_languages(*db, *c.choice);
      ASSERT_TRUE(stored) << c.name << ": " << stored.error();
    }
    auto settings = load_ocr_language_settings(*db);
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->languages, c.read_in) << c.name;
    EXPECT_EQ(settings->chosen, c.chosen) << c.name;
  }
}

TEST(OcrLanguageChoice, ACodeOutsideTheInterfaceLanguagesIsRefusedAndNothingStored) {
  TempHome home;
  auto db = library::open_library_database(home.library());
  ASSERT_TRUE(db);
  // Stores a valid choice first, so the final check can show that the refusals below left it
  // untouched.
  ASSERT_TRUE(choose_ocr_languages(*db, {"deu"}));
  for (const std::vector<std::string>& codes :
       {std::vector<std::string>{"deu", "xx"}, std::vector<std::string>{"../eng"},
        std::vector<std::string>{"fra", "osd"}}) {
    // Each list puts its bad code last, after any valid ones, so the error must name that code.
    // "osd" is plain lowercase yet refused, because only table codes are accepted.
    auto refused = choose_ocr_languages(*db, codes);
    ASSERT_FALSE(refused) << codes.back();
    EXPECT_EQ(refused.error(), "\"" + codes.back() + "\" is not a text recognition language.");
  }
  EXPECT_EQ(wanted_ocr_languages(*db).value(), std::vector<std::string>{"deu"});
}

TEST(OcrLanguageChoice, TheOptionsAreTheInterfaceLanguagesWithTheirData) {
  TempHome home;
  auto db = library::open_library_database(home.library());
  ASSERT_TRUE(db);
  // Only locale and code are compared, so this holds whether or not any language data is
  // installed.
  auto settings = load_ocr_language_settings(*db);
  ASSERT_TRUE(settings);
  std::vector<std::string> pairs;
  for (const auto& option : settings->options) pairs.push_back(option.locale + "=" + option.code);
  EXPECT_EQ(pairs, (std::vector<std::string>{"en=eng", "ar=ara", "de=deu", "es=spa", "fr=fra",
                                             "hi=hin", "id=ind", "ja=jpn", "ko=kor", "pt=por",
                                             "ru=rus", "zh=chi_sim"}));
}

TEST(OcrLanguageChoice, SettingTextSplitsAtPlusCommaAndSpaceOnce) {
  // ", " yields an empty piece that is skipped, the second "deu" is dropped, and the trailing "++"
  // adds nothing.
  EXPECT_EQ(split_language_setting("deu+fra, spa deu++"),
            (std::vector<std::string>{"deu", "fra", "spa"}));
  EXPECT_TRUE(split_language_setting("").empty());
}

}  // namespace
}  // namespace orvane::ingest
