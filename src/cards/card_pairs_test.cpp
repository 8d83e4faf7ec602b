/*
 * Runs parse_card_pairs over a table of texts and checks both the pairs and the unparsed blocks,
 * in order. The cases cover the local quiz's plain format, CR LF with answers over several lines,
 * Markdown labels after a preamble, questions that fail to pair, words that only look like labels,
 * and empty input.
 */
#include "cards/card_pairs.h"

#include <gtest/gtest.h>

namespace orvane::cards {
namespace {

TEST(CardPairs, ReadsQuestionsAndAnswersAndKeepsWhatDoesNotPair) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<CardPair> pairs;
    std::vector<std::string> unparsed;
  };
  // In the fourth case, Q1 stays open across the blank line and is closed by Q2. Q3's second line
  // joins its question because no answer has started yet. In the second case, "Explanation:" is no
  // label, so it continues the answer.
  const Case cases[] = {
      {"the local quiz",
       "Q1: What is the key idea in Chapter?\nAnswer: Alpha\n\nQ2: What is the key idea in B?\n"
       "Answer: Beta\n",
       {{"What is the key idea in Chapter?", "Alpha"}, {"What is the key idea in B?", "Beta"}},
       {}},
      {"answers over several lines, CR LF, A{n} labels",
       "Q1: Name two.\r\nA1: one\r\ntwo\r\nExplanation: both count\r\n\r\nQ2) Why?\r\nA2: because",
       {{"Name two.", "one\ntwo\nExplanation: both count"}, {"Why?", "because"}},
       {}},
      {"Markdown emphasis and a preamble",
       "Here are your cards:\n\n**Q1:** What is $x^2$?\n**Answer:** the **square**\n\n"
       "### Q2. Second\n- Answer: two",
       {{"What is $x^2$?", "the **square**"}, {"Second", "two"}},
       {"Here are your cards:"}},
      {"a question without an answer, an empty answer, a question on two lines",
       "Q1: Lonely question\n\nQ2: Empty\nAnswer:\n\nQ3: First line\nsecond line\nAnswer: yes",
       {{"First line\nsecond line", "yes"}},
       {"Q1: Lonely question", "Q2: Empty\nAnswer:"}},
      {"not labels: Quantum, Q without digits, Answers in prose",
       "Quantum: no\nQ: no\nAnswers vary.",
       {},
       {"Quantum: no\nQ: no\nAnswers vary."}},
      {"nothing", "", {}, {}},
  };
  for (const Case& c : cases) {
    const ParsedPairs parsed = parse_card_pairs(c.text);
    EXPECT_EQ(parsed.pairs, c.pairs) << c.name;
    // unparsed is compared block by block. The lines of one block are joined by LF, and separate
    // blocks stay separate entries.
    EXPECT_EQ(parsed.unparsed, c.unparsed) << c.name;
  }
}

}  // namespace
}  // namespace orvane::cards
