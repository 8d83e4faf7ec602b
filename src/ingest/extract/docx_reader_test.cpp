/*
 * Tests the DOCX reader through extract_document_text, writing a zip that holds only
 * word/document.xml built from a body fragment. One table of cases checks joined runs, entity
 * decoding, paragraph spacing, whitespace, breaks and tabs, and which elements are not read. A
 * second test checks the error texts for malformed XML, a missing part, a file that is not a zip,
 * a missing file and bytes that are not UTF-8.
 */
#include <gtest/gtest.h>

#include "ingest/extract/extract.h"
#include "support/temp_home.h"
#include "support/zip_builder.h"

namespace orvane::ingest {
namespace {

using test_support::docx_document;
using test_support::write_zip;

class DocxReader : public ::testing::Test {
 protected:
  // Each call overwrites the same doc.docx in the temporary home, so the cases run one after
  // another without leftovers.
  Result<std::string> read(const std::string& body) {
    const auto path = home_.path() / "doc.docx";
    write_zip(path, {{"word/document.xml", docx_document(body)}});
    return extract_document_text(path);
  }
  test_support::TempHome home_;
};

TEST_F(DocxReader, JoinsRunsAndSeparatesParagraphsByOneEmptyLine) {
  // Two empty paragraphs between One and Two still give a single empty line, and a run holding
  // only spaces yields empty text.
  const struct {
    const char* body;
    const char* text;
  } cases[] = {
      {"<w:p><w:r><w:t>Tom &amp; Jerry</w:t></w:r></w:p>", "Tom & Jerry"},
      {"<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:t>lo</w:t></w:r></w:p>", "Hello"},
      {"<w:p><w:r><w:t>One</w:t></w:r></w:p><w:p/><w:p></w:p>"
       "<w:p><w:r><w:t>Two</w:t></w:r></w:p>",
       "One\n\nTwo"},
      {"<w:p><w:r><w:t xml:space=\"preserve\">a </w:t><w:t> </w:t><w:t>b</w:t></w:r></w:p>",
       "a  b"},
      {"<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:cr/><w:t>d</w:t></w:r></"
       "w:p>",
       "a\tb\nc\nd"},
      // A tab-stop definition is an empty w:tab too; deleted text and field
      // instructions are not w:t.
      {"<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>"
       "<w:r><w:t>x</w:t></w:r><w:del><w:r><w:delText>gone</w:delText></w:r></w:del>"
       "<w:r><w:instrText>PAGE</w:instrText></w:r></w:p>",
       "x"},
      {"<w:p><w:r><w:t>  </w:t></w:r></w:p>", ""},
  };
  for (const auto& c : cases) {
    auto text = read(c.body);
    ASSERT_TRUE(text) << c.body << ": " << text.error();
    EXPECT_EQ(*text, c.text) << c.body;
  }
  // The w:tab in paragraph properties adds a tab ahead of x, which is the document's very first
  // character here.
  auto tab_first = read(
      "<w:p><w:pPr><w:tabs><w:tab w:pos=\"1\"/></w:tabs></w:pPr>"
      "<w:r><w:t>x</w:t></w:r></w:p><w:p><w:r><w:t>y</w:t></w:r></w:p>");
  ASSERT_TRUE(tab_first);
  EXPECT_EQ(*tab_first, "x\n\ny");  // the leading tab is trimmed away with the whole
}

TEST_F(DocxReader, FailsWithTheComponentTexts) {
  // w:t is never closed before w:r ends, so the XML walk reports a tag mismatch.
  auto malformed = read("<w:p><w:r><w:t>x</w:r></w:p>");
  ASSERT_FALSE(malformed);
  EXPECT_NE(malformed.error().find("mismatch"), std::string::npos) << malformed.error();

  const auto no_document = home_.path() / "empty.docx";
  write_zip(no_document, {{"word/styles.xml", "<x/>"}});
  EXPECT_EQ(extract_document_text(no_document).error(),
            "File not found in archive: word/document.xml");

  const auto not_zip = home_.write_file("plain.docx", "this is not a zip archive at all");
  EXPECT_EQ(extract_document_text(not_zip).error(), "Not a zip archive");

  EXPECT_EQ(extract_document_text(home_.path() / "missing.docx").error(),
            "No such file or directory (os error 2)");

  // A lone byte 0xE9 is not valid UTF-8, and the expected error shows that the whole read fails
  // rather than the text being repaired.
  const auto latin1 = home_.path() / "latin1.docx";
  write_zip(latin1,
            {{"word/document.xml", docx_document("<w:p><w:r><w:t>caf\xe9</w:t></w:r></w:p>")}});
  EXPECT_EQ(extract_document_text(latin1).error(), "stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace orvane::ingest
