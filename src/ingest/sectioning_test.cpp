/*
 * Checks sectioning through small views of its output. split_view reduces sections to title, kind
 * and text while asserting each id, position and document id. sections_of builds heading sections
 * from bare strings, and chunk_texts keeps only the passage texts. Table-driven cases pin the
 * choice of mode, heading parsing, line-ending handling, packing around the 1600-byte limit,
 * window cuts inside characters, numbering across sections and word counts.
 */
#include "ingest/sectioning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::ingest {
namespace {

using library::LocalChunk;
using library::LocalSection;

// Only the fields the cases vary are compared; the defaulted == lets EXPECT_EQ compare whole
// vectors.
struct SectionView {
  std::string title;
  std::string kind;
  std::string text;
  bool operator==(const SectionView&) const = default;
};

// gtest prints failing values with this. PrintToString quotes and escapes the text, so carriage
// returns and non-ASCII bytes show in failures.
void PrintTo(const SectionView& s, std::ostream* os) {
  *os << "{" << testing::PrintToString(s.title) << ", " << s.kind << ", "
      << testing::PrintToString(s.text) << "}";
}

std::vector<SectionView> split_view(const std::string& text) {
  std::vector<SectionView> views;
  const auto sections = split_into_sections("d1", "Doc", text);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    // Every split is checked for positions 0, 1, 2… and matching ids, so the cases need not repeat
    // them.
    EXPECT_EQ(sections[i].position, static_cast<std::int64_t>(i));
    EXPECT_EQ(sections[i].id, "section-d1-" + std::to_string(i));
    EXPECT_EQ(sections[i].document_id, "d1");
    views.push_back({sections[i].title, sections[i].kind, sections[i].text});
  }
  return views;
}

TEST(SplitIntoSections, ModesAndHeadings) {
  const std::string plain = "First paragraph.\n\nSecond one.\n\nThird.";
  struct Case {
    std::string name;
    std::string text;
    std::vector<SectionView> expected;
  };
  // In plain mode the whole text is trimmed, which is why an indented "  # Intro" comes back as "#
  // Intro" yet stays a "document" section.
  const Case cases[] = {
      {"plain text is one document section", "\n  " + plain + "\n\n", {{"Doc", "document", plain}}},
      {"empty text still gives one section", "", {{"Doc", "document", ""}}},
      {"blank text gives one empty section", " \n\t\n", {{"Doc", "document", ""}}},
      {"plain mode keeps carriage returns",
       "a\r\nb\r\n\r\nc",
       {{"Doc", "document", "a\r\nb\r\n\r\nc"}}},
      {"a code fence anywhere chooses heading mode",
       "intro\n```\ncode\n```",
       {{"Doc", "markdown_heading", "intro\n```\ncode\n```"}}},
      {"a fence inside a line counts too",
       "say ```x``` here",
       {{"Doc", "markdown_heading", "say ```x``` here"}}},
      {"page blocks",
       "# Page 1\n\nOne\n\n# Page 2\n\nTwo\n\n# Page 3\n\nThree\n",
       {{"Page 1", "markdown_heading", "# Page 1\n\nOne"},
        {"Page 2", "markdown_heading", "# Page 2\n\nTwo"},
        {"Page 3", "markdown_heading", "# Page 3\n\nThree"}}},
      {"blank line before the first heading",
       "\n# Intro\nbody",
       {{"Doc", "markdown_heading", ""}, {"Intro", "markdown_heading", "# Intro\nbody"}}},
      {"text before the first heading keeps the document title",
       "lead\n## Two\nx",
       {{"Doc", "markdown_heading", "lead"}, {"Two", "markdown_heading", "## Two\nx"}}},
      {"level three alone stays plain",
       "### Intro\ntext",
       {{"Doc", "document", "### Intro\ntext"}}},
      {"indented heading alone stays plain",
       "  # Intro\ntext",
       {{"Doc", "document", "# Intro\ntext"}}},
      {"no space after the sign stays plain",
       "#Intro\ntext",
       {{"Doc", "document", "#Intro\ntext"}}},
      {"level three opens a section in heading mode",
       "### Intro\nx\n# Main\ny",
       {{"Intro", "markdown_heading", "### Intro\nx"}, {"Main", "markdown_heading", "# Main\ny"}}},
      {"any number-sign line opens a section in heading mode",
       "# A\n####\nx\n#tag\ny",
       {{"A", "markdown_heading", "# A"},
        {"", "markdown_heading", "####\nx"},
        {"tag", "markdown_heading", "#tag\ny"}}},
      {"heading title is trimmed Unicode-wise",
       "#\u00a0 Title \u3000\nx",
       {{"Doc", "document", "#\u00a0 Title \u3000\nx"}}},
      {"trimmed title in heading mode",
       "# \u00a0Title\u3000 \nx",
       {{"Title", "markdown_heading", "# \u00a0Title\u3000 \nx"}}},
      {"carriage returns before line feeds are dropped in heading mode",
       "# A\r\nx\r\ny\r\n",
       {{"A", "markdown_heading", "# A\nx\ny"}}},
      {"a lone carriage return elsewhere stays",
       "# A\rB\nx",
       {{"A\rB", "markdown_heading", "# A\rB\nx"}}},
      {"consecutive headings give a section each",
       "# A\n# B\n",
       {{"A", "markdown_heading", "# A"}, {"B", "markdown_heading", "# B"}}},
  };
  for (const Case& c : cases) {
    // The case name is printed with a failure so the failing row can be found.
    EXPECT_EQ(split_view(c.text), c.expected) << c.name;
  }
}

std::vector<LocalSection> sections_of(const std::vector<std::string>& texts) {
  std::vector<LocalSection> sections;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Ids follow the same pattern as split_into_sections, so the section_id checks below match it.
    sections.push_back({"section-d1-" + std::to_string(i), "d1", "T", "markdown_heading",
                        static_cast<std::int64_t>(i), texts[i], "{}"});
  }
  return sections;
}

std::vector<std::string> chunk_texts(const std::vector<std::string>& section_texts) {
  std::vector<std::string> texts;
  for (const LocalChunk& chunk : chunk_sections("d1", sections_of(section_texts))) {
    texts.push_back(chunk.text);
  }
  return texts;
}

std::string repeat(char c, std::size_t n) {
  return std::string(n, c);
}

TEST(ChunkSections, PacksParagraphsUpToTheLimit) {
  // The sizes sit around the limit: 1000 + 2 + 598 is exactly 1600, while 599 makes 1601.
  const std::string a1000 = repeat('a', 1000);
  const std::string b700 = repeat('b', 700);
  const std::string b598 = repeat('b', 598);
  const std::string b599 = repeat('b', 599);
  const std::string x4000 = repeat('x', 4000);
  struct Case {
    std::string name;
    std::vector<std::string> sections;
    std::vector<std::string> expected;
  };
  // In the carriage-return case, 1000 + 4 + 1000 = 2004 bytes form one piece, cut into 1000 p, 4
  // bytes and 596 q, then 404 q. In the window-trimming case, 1611 bytes split after 1599 w and
  // one space; each half is trimmed.
  const Case cases[] = {
      {"short paragraphs share one passage",
       {"One.\n\nTwo.\n\n\n\nThree."},
       {"One.\n\nTwo.\n\nThree."}},
      {"1000 + 2 + 700 is over the limit", {a1000 + "\n\n" + b700}, {a1000, b700}},
      {"exactly 1600 stays together", {a1000 + "\n\n" + b598}, {a1000 + "\n\n" + b598}},
      {"1601 splits", {a1000 + "\n\n" + b599}, {a1000, b599}},
      {"a long paragraph is cut into windows and the next starts afresh",
       {"intro\n\n" + x4000 + "\n\nafter"},
       {"intro", repeat('x', 1600), repeat('x', 1600), repeat('x', 800), "after"}},
      {"pieces are trimmed, extra line feeds make empty pieces",
       {"  a  \n\n\n\n \n\n\tb\n"},
       {"a\n\nb"}},
      {"three line feeds leave a leading line feed that trimming removes",
       {"a\n\n\nb"},
       {"a\n\nb"}},
      {"single line feeds do not split", {"a\nb\nc"}, {"a\nb\nc"}},
      {"carriage-return paragraphs are one paragraph",
       {repeat('p', 1000) + "\r\n\r\n" + repeat('q', 1000)},
       {repeat('p', 1000) + "\r\n\r\n" + repeat('q', 596), repeat('q', 404)}},
      {"windows are trimmed",
       {repeat('w', 1599) + " " + " " + repeat('v', 10)},
       {repeat('w', 1599), repeat('v', 10)}},
      {"a window of white space gives no passage",
       {repeat('w', 1600) + repeat(' ', 1600) + "z"},
       {repeat('w', 1600), "z"}},
      {"empty and blank sections give nothing", {"", "  \n\n  "}, {}},
      {"passages never span sections", {"one", "two"}, {"one", "two"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chunk_texts(c.sections), c.expected) << c.name;
  }
}

TEST(ChunkSections, WindowEdgeInsideACharacterBecomesReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  // "é" is two bytes; the first window ends after its first byte.
  const std::string text = repeat('a', 1599) + "\xC3\xA9" + repeat('b', 100);
  const auto texts = chunk_texts({text});
  ASSERT_EQ(texts.size(), 2u);
  // Each half has its lone byte replaced, so both passages carry a replacement character at the
  // cut.
  EXPECT_EQ(texts[0], repeat('a', 1599) + fffd);
  EXPECT_EQ(texts[1], fffd + repeat('b', 100));

  // A three-byte character cut after one byte: one U+FFFD for each of its
  // two remaining bytes.
  const auto cut = chunk_texts({repeat('a', 1599) + "\xE2\x82\xAC" + "c"});
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[1], fffd + fffd + "c");
}

TEST(ChunkSections, NumbersPassagesAcrossTheDocument) {
  const std::string big = repeat('a', 1000);
  // The first section packs as 1000 + 2 + 1000 > 1600, giving two passages. The empty section
  // gives none. The third gives three, for five in all.
  const auto sections = sections_of({big + "\n\n" + big, "", big + "\n\n" + big + "\n\n" + big});
  const auto chunks = chunk_sections("d1", sections);
  ASSERT_EQ(chunks.size(), 5u);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].id, "chunk-d1-" + std::to_string(i));
    EXPECT_EQ(chunks[i].position, static_cast<std::int64_t>(i));
    EXPECT_EQ(chunks[i].document_id, "d1");
    // Chunks 0 and 1 come from section 0, chunks 2 to 4 from section 2; the empty section uses up
    // no number.
    EXPECT_EQ(chunks[i].section_id, i < 2 ? "section-d1-0" : "section-d1-2");
  }
}

// Runs of non-white-space count as words. No-break and ideographic spaces separate them, while
// hyphens and apostrophes do not.
TEST(ChunkSections, CountsRunsOfNonWhiteSpaceAsTokens) {
  struct Case {
    std::string text;
    std::int64_t tokens;
  };
  const Case cases[] = {
      {"two  words", 2},
      {"one", 1},
      {"tab\tand\u00a0nbsp\u3000ideographic", 4},
      {"line\nfeeds\n\nand paragraphs", 4},
      {"don't-split hyphen-ated", 2},
  };
  for (const Case& c : cases) {
    const auto chunks = chunk_sections("d1", sections_of({c.text}));
    ASSERT_EQ(chunks.size(), 1u) << c.text;
    EXPECT_EQ(chunks[0].token_count, c.tokens) << c.text;
  }
}

TEST(Sectioning, SameTextGivesSameIds) {
  // Two short headed sections, each fitting one passage.
  const std::string text = "# A\n\nalpha\n\n# B\n\nbeta";
  const auto first = chunk_sections("d1", split_into_sections("d1", "Doc", text));
  const auto second = chunk_sections("d1", split_into_sections("d1", "Doc", text));
  // Repeating the whole pipeline on identical input must give identical ids, positions and texts.
  EXPECT_EQ(first, second);
  ASSERT_EQ(first.size(), 2u);
  // The heading line and the blank line after it stay inside the passage.
  EXPECT_EQ(first[1].text, "# B\n\nbeta");
  EXPECT_EQ(first[1].section_id, "section-d1-1");
}

}  // namespace
}  // namespace orvane::ingest
