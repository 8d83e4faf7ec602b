/*
 * Tests the export in two layers. tsv_field and cards_tsv are checked on literal input.
 * export_cards_tsv is then run against a temporary library with two documents and three cards made
 * at distinct times. The last test covers exporting everything, filtering by one document, and
 * failing for a document that has no cards.
 */
#include "cards/card_export.h"

#include <gtest/gtest.h>

#include "cards/card_store.h"
#include "support/library_rows.h"
#include "support/temp_home.h"

namespace orvane::cards {
namespace {

TEST(CardExport, FieldsKeepToOneLineAndOneColumn) {
  struct Case {
    const char* given;
    const char* field;
  };
  // The cases cover each line-break form (including two trailing LFs), a tab, the three escaped
  // characters, text such as LaTeX and Markdown that must pass through unchanged, and the empty
  // string.
  const Case cases[] = {
      {"plain", "plain"},
      {"a\nb", "a<br>b"},
      {"a\r\nb\rc\n\n", "a<br>b<br>c<br><br>"},
      {"a\tb", "a b"},
      {"x < y && z > 0", "x &lt; y &amp;&amp; z &gt; 0"},
      {"$\\frac{1}{2}$ **bold**", "$\\frac{1}{2}$ **bold**"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(tsv_field(c.given), c.field) << c.given;
}

TEST(CardExport, WritesTheHeaderAndOneLinePerCardWithItsDocumentAsTag) {
  // The double space in the title becomes a single "_". The card with an empty tag still has its
  // tab before the line feed.
  EXPECT_EQ(cards_tsv({{"Q1", "A\n1", "Cell Biology  (2nd ed.)"}, {"Q\t2", "A2", ""}}),
            "#separator:tab\n#html:true\n#tags column:3\n"
            "Q1\tA<br>1\tCell_Biology_(2nd_ed.)\n"
            "Q 2\tA2\t\n");
}

TEST(CardExport, ExportsOneDocumentsCardsOrAllOldestFirst) {
  test_support::TempHome home;
  test_support::LibraryRows(home.library()).document("d1", "Book One").document("d2", "Two");
  // The creation times are a thousand milliseconds apart, so each card gets its own created_at and
  // the order is not left to rowid.
  constexpr std::int64_t kNow = 1'765'000'000'000;
  ASSERT_TRUE(create_card(home.library(), {"first", "1", "d1", {}}, kNow));
  ASSERT_TRUE(create_card(home.library(), {"second", "2", "d2", {}}, kNow + 1000));
  // This card has no document, so its export line ends with an empty tag.
  ASSERT_TRUE(create_card(home.library(), {"loose", "3", {}, {}}, kNow + 2000));
  const std::string header = "#separator:tab\n#html:true\n#tags column:3\n";
  EXPECT_EQ(*export_cards_tsv(home.library(), {}),
            header + "first\t1\tBook_One\nsecond\t2\tTwo\nloose\t3\t\n");
  EXPECT_EQ(*export_cards_tsv(home.library(), "d2"), header + "second\t2\tTwo\n");
  // No card belongs to "d3", so the export fails and its error is exactly the kNoCardsToExport
  // text.
  EXPECT_EQ(export_cards_tsv(home.library(), "d3").error(), kNoCardsToExport);
}

}  // namespace
}  // namespace orvane::cards
