/*
 * Checks that parse_word_boxes keeps only well-formed boxes, and that a stored page is read back
 * with its words while pages and documents without a row answer an unrecognised, empty result
 * rather than an error.
 */
#include "library/recognised_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/database.h"
#include "support/library_rows.h"
#include "support/temp_home.h"

namespace orvane::library {
namespace {

using orvane::test_support::LibraryRows;
using orvane::test_support::TempHome;

TEST(ParseWordBoxes, KeepsWellFormedBoxesOnly) {
  struct Case {
    std::string name;
    std::string json;
    std::vector<RecognisedWord> expected;
  };
  // Each case lists the words expected to survive; a malformed entry is dropped on its own, as in
  // the mixed case where only the five-element all-integer box remains, while text that is not
  // JSON or is an object gives no words at all.
  const std::vector<Case> cases = {
      {"two words",
       R"([[10,20,60,40,"Über"],[70,20,120,40,"Größe"]])",
       {{10, 20, 60, 40, "Über"}, {70, 20, 120, 40, "Größe"}}},
      {"empty list", "[]", {}},
      {"not JSON", "[[1,2,3", {}},
      {"an object", R"({"words":[]})", {}},
      {"wrong arity and types",
       R"([[1,2,3,"a"],[1,2,3,4,5],["1",2,3,4,"b"],[0,0,5,5,"ok"]])",
       {{0, 0, 5, 5, "ok"}}},
      {"empty or inverted boxes", R"([[5,5,5,9,"flat"],[9,5,4,9,"back"],[-1,0,4,4,"off"]])", {}},
      {"empty word", R"([[0,0,5,5,""]])", {}},
      {"fractional coordinates", R"([[0.5,0,5,5,"half"]])", {}},
  };
  // The case name is appended to the failure message so a failing case can be told apart.
  for (const auto& c : cases) {
    EXPECT_EQ(parse_word_boxes(c.json), c.expected) << c.name;
  }
}

TEST(RecognisedPageWords, AnswersTheStoredPageAndNothingForOthers) {
  TempHome home;
  // The document row must exist first, because store_recognised_page writes nothing for a document
  // that is gone.
  LibraryRows(home.library()).document("doc-1", "Scan");
  auto db = open_library_database(home.library());
  ASSERT_TRUE(db) << db.error();
  ASSERT_TRUE(store_recognised_page(
      *db, "doc-1", 2, {"Hello world", 88, 200, R"([[1,2,30,12,"Hello"],[35,2,70,12,"world"]])"},
      1));

  auto page = load_recognised_page_words(*db, "doc-1", 2);
  ASSERT_TRUE(page) << page.error();
  EXPECT_TRUE(page->recognised);
  EXPECT_EQ(page->page, 2u);
  EXPECT_EQ(page->dpi, 200);
  EXPECT_EQ(page->confidence, 88);
  EXPECT_EQ(page->words,
            (std::vector<RecognisedWord>{{1, 2, 30, 12, "Hello"}, {35, 2, 70, 12, "world"}}));

  // Page 1 of the same document and a page of a document that was never created both take the
  // not-recognised path.
  for (auto [document, number] : {std::pair{"doc-1", 1u}, std::pair{"doc-missing", 2u}}) {
    auto other = load_recognised_page_words(*db, document, number);
    ASSERT_TRUE(other) << other.error();
    EXPECT_FALSE(other->recognised) << document << " page " << number;
    EXPECT_TRUE(other->words.empty());
  }
}

}  // namespace
}  // namespace orvane::library
