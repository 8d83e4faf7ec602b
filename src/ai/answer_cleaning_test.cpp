/*
 * Runs a table of inputs through clean_answer_text to pin down two things: which bracketed groups
 * count as source markers and are dropped, and how the single pass of spacing repairs afterwards
 * leaves the text. Rows that keep their brackets cover digits alone, a bare S, trailing letters,
 * empty brackets, separators alone, a missing close and invalid UTF-8.
 */
#include <gtest/gtest.h>

#include "ai/grounded_answer.h"

namespace orvane::ai {
namespace {

TEST(CleanAnswerText, RemovesSourceMarkersOnly) {
  struct Case {
    const char* name;
    const char* given;
    const char* cleaned;
  };
  // A marker nested in other brackets is still removed, because the scan resumes just after each
  // kept "[".
  const Case cases[] = {
      {"group before a full stop", "Gradient descent [S2, S4].", "Gradient descent."},
      {"marker between words", "one [S1] two", "one two"},
      // Each replacement runs once, in order: the space before the full stop stays.
      {"spaces on both sides of a group", "word [S1] .", "word ."},
      {"every separator and case", "x [s1;S22/S3-s4 ,S5]: y", "x: y"},
      {"markers at both ends keep outer white space", " [S1]text[S2] ", " text "},
      {"number alone", "see [12] here", "see [12] here"},
      {"source with a number", "see [Source 2] here", "see [Source 2] here"},
      {"lone S", "a [S] b", "a [S] b"},
      {"S1 followed by a letter", "a [S1a] b", "a [S1a] b"},
      {"empty brackets", "a [] b", "a [] b"},
      {"only separators: kept, then respaced", "a [ , ] b", "a [, ] b"},
      {"no closing bracket", "a [S1 b", "a [S1 b"},
      {"marker inside other brackets", "f([S1]) [x [S2]]", "f() [x ]"},
      {"math stays", "$[a, b]$ and [0, 1]", "$[a, b]$ and [0, 1]"},
      {"punctuation spacing without markers", "a , b ; c : d .", "a, b; c: d."},
      {"three spaces become two", "a   b", "a  b"},
      {"non-ASCII white space separates", "a [S1\u00a0S2] b", "a b"},
      {"invalid UTF-8 is kept", "a [S1\xff] b", "a [S1\xff] b"},
      {"leading and trailing white space stays", "\n answer \n", "\n answer \n"},
  };
  // The row name is streamed into the failure message so that a failing row can be told apart from
  // the rest.
  for (const auto& c : cases) EXPECT_EQ(clean_answer_text(c.given), c.cleaned) << c.name;
}

}  // namespace
}  // namespace orvane::ai
