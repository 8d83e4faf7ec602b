/*
 * Checks the local-answer layer: word-count token estimates, excerpt compaction over ASCII and
 * Unicode white space, the AiAnswer record and its JSON form, each fixed text, and
 * local_chat_answer run against a temporary library. The passage helper builds citations in
 * document "d" with fixed ids. Only the text and the two titles vary, which is enough to exercise
 * the title fallback and the quoting caps.
 */
#include "retrieval/local_answers.h"

#include <gtest/gtest.h>

#include "support/library_rows.h"
#include "support/temp_home.h"

namespace orvane::retrieval {
namespace {

// The default titles differ ("Chapter" and "Book"), so an output shows which one passage_title
// chose.
ChunkCitation passage(std::string text, std::string section_title = "Chapter",
                      std::string document_title = "Book") {
  return ChunkCitation{.chunk_id = "chunk-d-0",
                       .document_id = "d",
                       .document_title = std::move(document_title),
                       .section_id = "section-d-0",
                       .section_title = std::move(section_title),
                       .chunk_position = 0,
                       .score = 1,
                       .text = std::move(text)};
}

TEST(EstimateTokens, CountsRunsOfNonWhiteSpace) {
  struct Case {
    std::string text;
    std::int64_t tokens;
  };
  // Tabs, line feeds and repeated spaces only separate words. The last case uses ideographic
  // space, no-break space and paragraph separator, which separate words as well, so "word" and
  // "two" count as 2.
  const Case cases[] = {{"a  b\n\tc", 3}, {"", 0}, {"     ", 0}, {"\u3000word\u00A0two\u2029", 2}};
  for (const auto& c : cases) EXPECT_EQ(estimate_tokens(c.text), c.tokens) << c.text;
}

TEST(CompactExcerpt, CollapsesWhiteSpaceAndCutsByCharacters) {
  struct Case {
    std::string text;
    std::size_t maximum;
    std::string excerpt;
  };
  // "one two three" has 13 characters after collapsing. A maximum of 13 returns it whole, while 7
  // and 8 both end at "one two" because the trailing space is trimmed. A maximum of 0 leaves only
  // "...", and empty input stays empty.
  const Case cases[] = {
      {"one   two\nthree", 7, "one two..."},
      {"one   two\nthree", 100, "one two three"},
      {"one   two\nthree", 13, "one two three"},
      {"one   two\nthree", 8, "one two..."},  // the cut ends on the collapsed space
      {"  padded\t", 100, "padded"},
      {"ééééé", 3, "ééé..."},  // characters, not bytes
      {"abc", 0, "..."},
      {"", 5, ""},
      {"one\u2003\u2003two", 4, "one..."},  // Unicode white space collapses too
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compact_excerpt(c.text, c.maximum), c.excerpt) << c.text << " / " << c.maximum;
  }
}

TEST(LocalAnswer, RecordHoldsTheLocalAccounting) {
  // With no passages, the input estimate is 0. "text here" is two words, so the output estimate is
  // 2.
  auto empty = build_local_answer("text here", {}, kSummaryAction.code, kSummaryAction.message);
  EXPECT_TRUE(empty.citations.empty());
  EXPECT_EQ(empty.provider, "local_retrieval");
  EXPECT_EQ(empty.cost_label, "No external AI service used.");
  EXPECT_EQ(empty.estimated_input_tokens, 0);
  EXPECT_EQ(empty.estimated_output_tokens, 2);
  ASSERT_EQ(empty.diagnostics.size(), 1u);
  EXPECT_EQ(empty.diagnostics[0],
            (ParseDiagnostic{"info", "local_summary",
                             "Summary prepared from representative substantive passages sampled "
                             "across the indexed document."}));
  // The expected string fixes the JSON key order and places the single diagnostic as an object
  // with level, code and message.
  EXPECT_EQ(to_json(empty).dump(),
            R"({"answer":"text here","citations":[],"provider":"local_retrieval",)"
            R"("estimated_input_tokens":0,"estimated_output_tokens":2,)"
            R"("cost_label":"No external AI service used.","diagnostics":[{"level":"info",)"
            R"("code":"local_summary","message":"Summary prepared from representative )"
            R"(substantive passages sampled across the indexed document."}]})");

  // The input estimate counts the cited passages' words: "one two" gives 2 and "three" gives 1,
  // for 3.
  auto two = build_local_answer("x", {passage("one two"), passage("three")}, kQuizAction.code,
                                kQuizAction.message);
  EXPECT_EQ(two.estimated_input_tokens, 3);
  EXPECT_EQ(two.citations.size(), 2u);
}

// A reset section_id must serialize as null, while an empty section_title stays an empty string.
TEST(LocalAnswer, CitationJsonKeepsFieldOrderAndNullSection) {
  auto citation = passage("Body", "", "Book");
  citation.section_id.reset();
  citation.score = 26;
  EXPECT_EQ(to_json(citation).dump(),
            R"({"chunk_id":"chunk-d-0","document_id":"d","document_title":"Book",)"
            R"("section_id":null,"section_title":"","chunk_position":0,"score":26,"text":"Body"})");
  EXPECT_EQ(to_json(std::vector<ChunkCitation>{}).dump(), "[]");
}

// Five passages, but only three are quoted. The first excerpt has its white space collapsed, and
// the second's blank section title falls back to its document title.
TEST(LocalTexts, ChatQuotesThreePassagesUnderTheirTitles) {
  const std::vector<ChunkCitation> five = {passage("first   passage\ntext"),
                                           passage("second", "   ", "Fallback Book"),
                                           passage("third"), passage("fourth"), passage("fifth")};
  EXPECT_EQ(local_chat_text("What is a neural network?", five),
            "Based on the document, the most relevant passages are:\n"
            "\n"
            "1. Chapter: first passage text\n"
            "2. Fallback Book: second\n"
            "3. Chapter: third\n"
            "\n"
            "Choose an AI service for a more polished answer with source references.");
  const std::string ask =
      "Ask a more specific question so Orvane Tutor can search the document passages.";
  // The test expects query_terms to find no terms in "?!" or "a b c", so both get the "ask"
  // message, even with passages present.
  EXPECT_EQ(local_chat_text("?!", five), ask);
  EXPECT_EQ(local_chat_text("a b c", {}), ask);
  // A question with terms but no passages gets the "not found" message instead.
  EXPECT_EQ(local_chat_text("neural networks", {}),
            "No matching document passages were found. Open the document again or try a more "
            "specific question.");
  // A 400-character passage is cut at 360 characters, so no run of 361 x's can appear in the text.
  const std::string long_text(400, 'x');
  EXPECT_EQ(local_chat_text("xx", {passage(long_text)}).find(std::string(361, 'x')),
            std::string::npos);
}

TEST(LocalTexts, SummaryQuizAndSelection) {
  EXPECT_EQ(local_summary_text({passage("Alpha  text"), passage("Beta")}),
            "Local extractive summary:\n\n1. Alpha text\n2. Beta\n\n"
            "Choose an AI service for a more polished study summary with source references.");
  EXPECT_EQ(local_summary_text({}),
            "No indexed passages are available for this document yet. Open the document again "
            "and retry the summary.");
  // Six passages, but the summary stops at "5." and then moves straight to the blank line and
  // closing sentence.
  std::vector<ChunkCitation> six(6, passage("p"));
  EXPECT_NE(local_summary_text(six).find("5. p\n\nChoose"), std::string::npos);
  EXPECT_EQ(local_summary_text(six).find("6. "), std::string::npos);

  // Eight questions are asked for but only three passages exist, so there are three questions. The
  // second passage's empty section title falls back to "Book B".
  EXPECT_EQ(local_quiz_text({passage("Alpha"), passage("Beta", "", "Book B"), passage("Gamma")}, 8),
            "Local extractive quiz:\n\n"
            "Q1: What is the key idea in Chapter?\nAnswer: Alpha\n\n"
            "Q2: What is the key idea in Book B?\nAnswer: Beta\n\n"
            "Q3: What is the key idea in Chapter?\nAnswer: Gamma\n\n"
            "Choose an AI service for richer questions, answer choices and explanations.");
  // A count of 1 caps the quiz below the number of passages.
  EXPECT_EQ(local_quiz_text({passage("Alpha"), passage("Beta")}, 1).find("Q2"), std::string::npos);
  EXPECT_EQ(local_quiz_text({}, 5),
            "No indexed passages are available for quiz generation yet. Open the document again "
            "and retry.");

  // The selection's leading, trailing and repeated white space collapses. With no passages, the
  // "no context" line replaces the context list.
  EXPECT_EQ(local_selection_text("Local translation target: German", " the  selected\ntext ", {}),
            "Local translation target: German:\nthe selected text\n\n"
            "No nearby indexed passages were found for additional context.\n\n"
            "Choose an AI service for a more polished explanation or translation.");
  // Four context passages are given, but only three are listed.
  EXPECT_EQ(
      local_selection_text("Local explanation", "sel",
                           {passage("one"), passage("two"), passage("three"), passage("four")}),
      "Local explanation:\nsel\n\nClosest document context:\n1. one\n2. two\n3. three\n\n"
      "Choose an AI service for a more polished explanation or translation.");
}

// Seven chunks without a section, so every quoted title falls back to "Book", and each text is
// three words.
TEST(LocalChatAnswer, SearchesAndCitesEveryResult) {
  orvane::test_support::TempHome home;
  orvane::test_support::LibraryRows rows(home.library());
  rows.document("doc-1", "Book");
  for (int i = 0; i < 7; ++i) {
    rows.chunk("chunk-doc-1-" + std::to_string(i), "doc-1", std::nullopt, i,
               "neural words " + std::to_string(i));
  }
  // A limit of 5 gives five citations, while the text still quotes only three.
  auto answer = local_chat_answer(home.library(), "doc-1", "Neural?", 5);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->citations.size(), 5u);
  // "Neural?" counts 1 word and each cited passage 3, so the input estimate is 1 + 15.
  EXPECT_EQ(answer->estimated_input_tokens, 1 + 5 * 3);
  EXPECT_NE(answer->answer.find("3. Book: neural words 2\n\nChoose"), std::string::npos);
  EXPECT_EQ(answer->diagnostics[0].code, "local_retrieval_only");
  EXPECT_EQ(answer->diagnostics[0].message, "Answer prepared from indexed document passages.");
  EXPECT_EQ(answer->estimated_output_tokens, estimate_tokens(answer->answer));

  // No limit means the default of 6, one fewer than the seven matching chunks.
  EXPECT_EQ(local_chat_answer(home.library(), "doc-1", "neural", std::nullopt)->citations.size(),
            6u);
  // The test expects no passage to match "What is x?", so the input estimate is the question's 3
  // words alone.
  auto nothing = local_chat_answer(home.library(), "doc-1", "What is x?", std::nullopt);
  EXPECT_TRUE(nothing->citations.empty());
  EXPECT_EQ(nothing->estimated_input_tokens, 3);

  // The library path sits under a regular file, so opening it fails and local_chat_answer returns
  // that error.
  const auto blocker = home.write_file("file", "x");
  EXPECT_FALSE(local_chat_answer(blocker / "library", std::nullopt, "neural", std::nullopt));
}

}  // namespace
}  // namespace orvane::retrieval
