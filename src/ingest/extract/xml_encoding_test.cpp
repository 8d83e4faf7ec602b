// XML parts stored in the encodings older tools write: each is read through
// the extraction helper, as a parse reads it.
#include "ingest/extract/xml_encoding.h"

#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include "ingest/extract/extract.h"
#include "support/temp_home.h"
#include "support/zip_builder.h"

namespace orvane::ingest {
namespace {

using test_support::write_zip;

// text (UTF-8) as UTF-16 bytes, with a byte-order mark first.
std::string utf16(const std::string& text, bool big_endian) {
  // charAt yields UTF-16 code units, so a character outside the basic plane is written as its two
  // surrogate units.
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (int32_t i = 0; i < unicode.length(); ++i) {
    const char16_t unit = unicode.charAt(i);
    // Each unit is split into its high and low byte; big-endian writes the high byte first.
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

std::string docx_xml(const std::string& encoding, const std::string& text) {
  // The text is inserted as given, so callers pass bytes already in the declared encoding, or
  // convert the whole part afterwards as utf16 does.
  return "<?xml version=\"1.0\" encoding=\"" + encoding +
         "\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/"
         "main\"><w:body><w:p><w:r><w:t>" +
         text + "</w:t></w:r></w:p></w:body></w:document>";
}

TEST(XmlEncoding, ReadsDocxPartsInTheEncodingTheyDeclare) {
  const struct {
    const char* name;
    std::string part;
  } cases[] = {
      {"UTF-8", docx_xml("UTF-8", "caf\xC3\xA9 \xE2\x82\xAC")},
      {"UTF-8 with a byte-order mark",
       "\xEF\xBB\xBF" + docx_xml("utf-8", "caf\xC3\xA9 \xE2\x82\xAC")},
      {"UTF-16LE", utf16(docx_xml("UTF-16", "caf\xC3\xA9 \xE2\x82\xAC"), false)},
      {"UTF-16BE", utf16(docx_xml("UTF-16", "caf\xC3\xA9 \xE2\x82\xAC"), true)},
      {"Windows-1252", docx_xml("windows-1252", "caf\xE9 \x80")},
  };
  test_support::TempHome home;
  // Every case is written to the same path and read back, and each must give the same UTF-8 text.
  for (const auto& c : cases) {
    const auto path = home.path() / "doc.docx";
    write_zip(path, {{"word/document.xml", c.part}});
    auto text = extract_document_text(path);
    ASSERT_TRUE(text) << c.name << ": " << text.error();
    EXPECT_EQ(*text, "caf\xC3\xA9 \xE2\x82\xAC") << c.name;
  }
  const auto latin1 = home.path() / "latin1.docx";
  write_zip(latin1, {{"word/document.xml", docx_xml("ISO-8859-1", "caf\xE9")}});
  EXPECT_EQ(extract_document_text(latin1).value(), "caf\xC3\xA9");
}

TEST(XmlEncoding, RefusesWhatItCannotRead) {
  // A declaration naming UTF-8 does not excuse invalid bytes.
  EXPECT_EQ(xml_to_utf8(docx_xml("UTF-8", "caf\xE9")).error(),
            "stream did not contain valid UTF-8");
  // With no declaration and no byte-order mark, the bytes are taken as UTF-8 and checked.
  EXPECT_EQ(xml_to_utf8("caf\xE9").error(), "stream did not contain valid UTF-8");
  const auto unknown = xml_to_utf8(docx_xml("x-no-such-encoding", "x"));
  ASSERT_FALSE(unknown);
  // The error for an unknown encoding names the encoding as it was declared.
  EXPECT_NE(unknown.error().find("x-no-such-encoding"), std::string::npos) << unknown.error();
}

}  // namespace
}  // namespace orvane::ingest
