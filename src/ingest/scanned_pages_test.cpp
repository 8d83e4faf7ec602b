/*
 * Pins the expected behaviour of the scanned-page helpers through their results alone. Pages with
 * too few visible characters count as scanned. Text headed by "# Page n" blocks reads back into a
 * page map. Recognised text fills only the pages that lack real text. Sections of recognised pages
 * get their confidence in the metadata.
 */
#include "ingest/scanned_pages.h"

#include <gtest/gtest.h>

namespace orvane::ingest {
namespace {

// The threshold lies between the 31 and 32 cases. White space and line breaks add nothing to the
// count, and each multi-byte letter counts once.
TEST(ScannedPages, APageWithFewerThan32VisibleCharactersIsScanned) {
  struct Case {
    const char* name;
    std::string text;
    bool scanned;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"a page number", "  17 \n", true},
      {"31 letters spread by white space", std::string(31, 'a') + "\n\t  \n", true},
      {"32 letters", std::string(32, 'a'), false},
      // Characters, not bytes: 31 two-byte letters are still too few.
      {"31 Cyrillic letters",
       [] {
         std::string s;
         for (int i = 0; i < 31; ++i) s += "ж";
         return s;
       }(),
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_scanned_page(c.text), c.scanned) << c.name;
}

TEST(ScannedPages, PageBlocksReadBackOnlyFromPageHeadedText) {
  // Page 2 has no heading, so it gets no entry rather than an empty one.
  const auto pages = split_page_blocks("# Page 1\n\nfirst\n\n# Page 3\n\nthird\nline");
  ASSERT_TRUE(pages);
  // Text read back this way is expected to leave page_count at 0.
  EXPECT_EQ(pages->page_count, 0u);
  EXPECT_EQ(pages->pages.at(1), "first");
  EXPECT_EQ(pages->pages.at(3), "third\nline");
  EXPECT_FALSE(pages->pages.contains(2));
  // Any text before the first heading, a heading other than "# Page n", or no heading at all makes
  // the result empty.
  EXPECT_FALSE(split_page_blocks("preface\n\n# Page 1\n\ntext"));
  EXPECT_FALSE(split_page_blocks("# Chapter\n\ntext"));
  EXPECT_FALSE(split_page_blocks("no headings"));
}

TEST(ScannedPages, MergeFillsScannedPagesAndLeavesTextPagesAlone) {
  const std::string long_text = "A page of real text, long enough to count as text.";
  // Page 6 is blank and draws no image: nothing to recognise there.
  PageTexts texts{6, {{1, long_text}, {2, "12"}, {5, long_text}}, true, {2, 3, 4}};
  // Page 1 has long text, so its recognition is ignored. Page 2 holds only "12", so recognition
  // replaces it. Page 3 is recognised but blank and gets no block. Page 4 has no recognition and
  // is listed as unrecognised.
  std::map<std::uint32_t, library::RecognisedPage> recognised{
      {1, {"must not replace extracted text", 99, 300, "[]"}},
      {2, {"Recognised second page.", 91, 300, "[]"}},
      {3, {"", 100, 300, "[]"}},  // a blank scan
  };
  const auto merged = merge_recognised_pages(texts, recognised);
  EXPECT_EQ(merged.text, "# Page 1\n\n" + long_text +
                             "\n\n# Page 2\n\nRecognised second page.\n\n# Page 5\n\n" + long_text);
  EXPECT_EQ(merged.recognised, (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(merged.unrecognised, (std::vector<std::uint32_t>{4}));
  EXPECT_EQ(merged.low_confidence, 0u);
  EXPECT_EQ(scanned_pages(texts), (std::vector<std::uint32_t>{2, 3, 4}));

  // A drop from 91 to 40 makes this page count as low confidence, while 91 did not.
  recognised[2].confidence = 40;
  EXPECT_EQ(merge_recognised_pages(texts, recognised).low_confidence, 1u);
}

TEST(ScannedPages, AHugePageNumberInTheTextIsNotWalkedTo) {
  const auto pages = split_page_blocks(
      "# Page 4000000000\n\nA line of page text that only looks like a page of its own.");
  ASSERT_TRUE(pages);
  // With an empty recognition map, the merge must not step through page numbers up to four
  // billion. The one page with text comes out unchanged.
  const auto merged = merge_recognised_pages(*pages, {});
  EXPECT_EQ(merged.text,
            "# Page 4000000000\n\nA line of page text that only looks like a page of its own.");
  EXPECT_TRUE(merged.unrecognised.empty());
}

TEST(ScannedPages, RecognisedSectionsCarryTheirConfidence) {
  std::vector<library::LocalSection> sections{
      {"s0", "d", "Page 1", "markdown_heading", 0, "x", "{}"},
      {"s1", "d", "Page 2", "markdown_heading", 1, "y", "{}"},
  };
  // Only the second section, titled "Page 2", gets the recognised flag and the 87 confidence; the
  // first keeps "{}".
  mark_recognised_sections(sections, {{2, {"y", 87, 300, "[]"}}}, {2});
  EXPECT_EQ(sections[0].metadata, "{}");
  EXPECT_EQ(sections[1].metadata, R"({"recognised":true,"confidence":87})");
}

}  // namespace
}  // namespace orvane::ingest
