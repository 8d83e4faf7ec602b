/*
 * Checks tag normalisation and repeated document registration in a fresh library under a temporary
 * home, at the fixed time kNow. The registration test registers one path twice, with state set in
 * between, then a path differing only in letter case.
 */
#include "library/documents.h"

#include <gtest/gtest.h>

#include "support/fixed_clock.h"
#include "support/temp_home.h"

namespace orvane::library {
namespace {

using orvane::test_support::kNow;

TEST(NormalizeTags, SplitsTrimsLowerCasesSortsAndDedupes) {
  struct Case {
    std::vector<std::string> given;
    std::vector<std::string> expected;
  };
  // Entries are split on commas, trimmed (no-break and ideographic spaces too), emptied ones
  // dropped, lower-cased by full Unicode mapping, deduplicated and sorted by bytes.
  const Case cases[] = {
      {{" Exam, biology", "exam", ""}, {"biology", "exam"}},
      {{"B, a", " a "}, {"a", "b"}},
      {{}, {}},
      {{",, ,\t,"}, {}},
      {{"\u00a0Chemie\u3000", "CHEMIE"}, {"chemie"}},
      {{"\u00c9COLE", "zoo"}, {"zoo", "\u00e9cole"}},  // sorted by UTF-8 bytes: 'z' < 0xC3
      {{"\u0130stanbul"}, {"i\u0307stanbul"}},         // full mapping, not the process locale
      {{"a,b,a", "A"}, {"a", "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_tags(c.given), c.expected) << ::testing::PrintToString(c.given);
  }
}

TEST(RegisterDocument, SecondRegistrationKeepsIdentityAndRefreshesTitle) {
  test_support::TempHome home;
  auto first = register_document(home.library(), "First", "/docs/a.txt", kNow);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->status, "imported");
  EXPECT_TRUE(first->id.starts_with("local-1765000000000-"));
  EXPECT_EQ(first->created_at, kNow / 1000);
  // Tags and favorite are set so the second registration can show it keeps them while taking the
  // new title.
  ASSERT_TRUE(update_document_state(home.library(), first->id, {"t"}, true, kNow));

  auto second = register_document(home.library(), "Second", "/docs/a.txt", kNow);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->id, first->id);
  EXPECT_EQ(second->title, "Second");
  EXPECT_EQ(second->created_at, first->created_at);
  EXPECT_EQ(second->tags, std::vector<std::string>{"t"});
  EXPECT_TRUE(second->favorite);

  // Paths are compared as stored text.
  auto other = register_document(home.library(), "Other", "/docs/A.txt", kNow);
  ASSERT_TRUE(other);
  EXPECT_NE(other->id, first->id);
  // Two rows: the re-registration reused its row, and the case-differing path added one.
  EXPECT_EQ(list_documents(home.library())->size(), 2u);
}

}  // namespace
}  // namespace orvane::library
