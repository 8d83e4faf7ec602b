/*
 * Table tests for the three buffer helpers, including white space outside ASCII.
 */
#include "ingest/extract/text_buffer.h"

#include <gtest/gtest.h>

namespace orvane::ingest {
namespace {

TEST(NormalizeExtractedText, TrimsLinesAndTheWholeButKeepsIndentationAndEmptyLines) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {" \n\t\n", ""},
      {"a  \r\nb\t\n", "a\nb"},
      {"\n\n  indented\n\n\nnext  ", "indented\n\n\nnext"},
      {"x\n  y", "x\n  y"},
      {"a\u00a0\u3000\nb", "a\nb"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_extracted_text(c.in), c.out) << c.in;
}

TEST(EndParagraph, NeverPilesUpBreaksOrStartsWithOne) {
  std::string buffer;
  end_paragraph(buffer);
  EXPECT_EQ(buffer, "");
  buffer = "one \t";
  end_paragraph(buffer);
  // The second call finds the break already present, trims it and adds it back once.
  end_paragraph(buffer);
  EXPECT_EQ(buffer, "one\n\n");
}

TEST(AppendWords, FoldsWhiteSpaceAndSeparatesFromPreviousText) {
  std::string buffer;
  append_words(buffer, "  Hello \n  big\u00a0world ");
  EXPECT_EQ(buffer, "Hello big world");
  append_words(buffer, " \t ");
  EXPECT_EQ(buffer, "Hello big world");
  append_words(buffer, "again");
  EXPECT_EQ(buffer, "Hello big world again");
  buffer += "\n";
  append_words(buffer, "x");
  EXPECT_EQ(buffer, "Hello big world again\nx");
  // The buffer now ends in non-ASCII white space, so no ASCII space is put before "y".
  buffer += "\u3000";
  append_words(buffer, "y");
  EXPECT_EQ(buffer, "Hello big world again\nx\u3000y");
}

}  // namespace
}  // namespace orvane::ingest
