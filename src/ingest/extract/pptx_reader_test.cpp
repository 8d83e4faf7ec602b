/*
 * Tests the PPTX reader through extract_document_text on zips written to a temporary home. slide()
 * wraps paragraphs in a minimal slide tree, and paragraph() makes one paragraph with one run.
 */
#include <gtest/gtest.h>

#include "ingest/extract/extract.h"
#include "support/temp_home.h"
#include "support/zip_builder.h"

namespace orvane::ingest {
namespace {

using test_support::write_zip;

std::string slide(const std::string& paragraphs) {
  return R"(<p:sld xmlns:p="p" xmlns:a="a"><p:cSld><p:spTree><p:sp><p:txBody>)" + paragraphs +
         "</p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
}

std::string paragraph(const std::string& text) {
  return "<a:p><a:r><a:t>" + text + "</a:t></a:r></a:p>";
}

class PptxReader : public ::testing::Test {
 protected:
  Result<std::string> read(const test_support::ZipEntries& entries) {
    const auto path = home_.path() / "deck.pptx";
    write_zip(path, entries);
    return extract_document_text(path);
  }
  test_support::TempHome home_;
};

TEST_F(PptxReader, ReadsSlidesInNumberOrderCountingBlankOnes) {
  // slide2 holds only spaces, so it gets no heading but still counts. That makes slide10 "# Slide
  // 3". The rels, notes and layout entries are never read.
  auto text = read({
      {"ppt/slides/slide10.xml", slide(paragraph("ten"))},
      {"ppt/slides/slide2.xml", slide(paragraph("  "))},
      {"ppt/slides/_rels/slide1.xml.rels", "<r/>"},
      {"ppt/notesSlides/notesSlide1.xml", slide(paragraph("notes"))},
      {"ppt/slideLayouts/slideLayout1.xml", slide(paragraph("layout"))},
      {"ppt/slides/slide1.xml", slide(paragraph("one") + paragraph("more"))},
  });
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "# Slide 1\n\none\n\nmore\n\n# Slide 3\n\nten");
}

TEST_F(PptxReader, SpacesRunsAndKeepsBreaks) {
  // The two runs have no space between them, and append_words joins them with one. The br gives a
  // line feed, and the run after it is trimmed and folded to single spaces.
  auto text = read(
      {{"PPT/Slides/Slide1.XML", slide("<a:p><a:r><a:t>Hello</a:t></a:r><a:r><a:t>World</a:t></a:r>"
                                       "<a:br/><a:r><a:t> next   line </a:t></a:r></a:p>")},
       {"ppt/slides/slideX.xml", slide(paragraph("unnumbered"))},
       {"ppt/slides/slide.xml", slide(paragraph("bare"))}});
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text,
            "# Slide 1\n\nHello World\nnext line\n\n# Slide 2\n\nunnumbered\n\n"
            "# Slide 3\n\nbare");
}

TEST_F(PptxReader, FailsWithItsOwnAndTheComponentTexts) {
  EXPECT_EQ(read({{"ppt/presentation.xml", "<p/>"}}).error(), "No readable PPTX slides found.");
  // A slide with only an empty paragraph yields no text, which gives the text-content error, not
  // the no-slides error.
  EXPECT_EQ(read({{"ppt/slides/slide1.xml", slide("<a:p/>")}}).error(),
            "No readable PPTX text content found.");
  auto malformed = read({{"ppt/slides/slide1.xml", slide(paragraph("ok"))},
                         {"ppt/slides/slide2.xml", "<a:p><a:t>broken</a:p>"}});
  ASSERT_FALSE(malformed);
  EXPECT_NE(malformed.error().find("mismatch"), std::string::npos) << malformed.error();
}

}  // namespace
}  // namespace orvane::ingest
