#include "text/unicode.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

namespace orvane::text {
namespace {

TEST(Unicode, TrimRemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, both, start, end;
  };
  const Case cases[] = {
      {"  a b  ", "a b", "a b  ", "  a b"},
      {"\u3000x\u3000", "x", "x\u3000", "\u3000x"},              // ideographic space
      {"\u0085\u00A0x\u2029", "x", "x\u2029", "\u0085\u00A0x"},  // NEL, NBSP, PS
      {"\t\r\n\v\f", "", "", ""},
      {"\u200Bx", "\u200Bx", "\u200Bx", "\u200Bx"},  // zero-width space is not White_Space
      {"x\xC3", "x\xC3", "x\xC3", "x\xC3"},          // a cut two-byte character stays
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.in), c.both) << c.in;
    EXPECT_EQ(trim_start(c.in), c.start) << c.in;
    EXPECT_EQ(trim_end(c.in), c.end) << c.in;
  }
}

TEST(Unicode, LowerCaseIsFullAndLocaleIndependent) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"Hello WORLD", "hello world"},
      {"\u0130", "i\u0307"},  // İ: full mapping, two code points
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},  // final sigma at word end
      {"\u03A3\u0391", "\u03C3\u03B1"},                          // sigma not at an end
      {"STRASSE \u1E9E", "strasse \u00DF"},
      {"I", "i"},
  };
  const char* old = std::setlocale(LC_ALL, nullptr);
  const std::string saved = old ? old : "C";
  for (const char* locale : {"C", "tr_TR.UTF-8"}) {
    setenv("LANG", locale, 1);
    std::setlocale(LC_ALL, locale);  // may fail when the locale is not installed; fine
    for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.in << " under " << locale;
  }
  std::setlocale(LC_ALL, saved.c_str());
  unsetenv("LANG");
}

TEST(Unicode, AsciiCaseMappingLeavesOtherBytes) {
  EXPECT_EQ(ascii_lower("AbC\u00C9"), "abc\u00C9");
  EXPECT_EQ(ascii_upper("docx.\u00E9"), "DOCX.\u00E9");
}

TEST(Unicode, CountsScalarValuesAndWords) {
  EXPECT_EQ(count_chars("\u00E9\n\nb"), 4u);
  EXPECT_EQ(count_chars("\U0001F600"), 1u);
  EXPECT_EQ(count_words("two  words"), 2u);
  EXPECT_EQ(count_words("\u3000a\u00A0b\n"), 2u);
  EXPECT_EQ(count_words("   "), 0u);
}

TEST(Unicode, ValidatesAndRepairsMaximalSubparts) {
  struct Case {
    std::string in;
    bool valid;
    std::string repaired;
  };
  const std::string r = "\uFFFD";
  const Case cases[] = {
      {"plain", true, "plain"},
      {"\u00E9\u4E2D\U0001F600", true, "\u00E9\u4E2D\U0001F600"},
      {"a\xC3", false, "a" + r},                   // cut two-byte character
      {"\xA9z", false, r + "z"},                   // lone continuation byte
      {"\xE4\xB8", false, r},                      // cut three-byte: one maximal subpart
      {"\xF0\x9F\x98", false, r},                  // cut four-byte: one maximal subpart
      {"\xC0\xAF", false, r + r},                  // overlong: each byte its own subpart
      {"\xED\xA0\x80", false, r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", false, r + r + r + r},  // beyond U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.repaired;
    EXPECT_EQ(repair_utf8(c.in), c.repaired);
  }
}

}  // namespace
}  // namespace orvane::text
