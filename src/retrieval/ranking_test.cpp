/*
 * Tests the ranking rules table by table, each case streaming its input on failure. They cover
 * query splitting, non-overlapping term counts, a reused PassageScorer against fresh scores, a
 * long query checked against a one-term-at-a-time reference, study-score capping, front-matter
 * thresholds and the even sampling walk.
 */
#include "retrieval/ranking.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "text/unicode.h"

namespace orvane::retrieval {
namespace {

using Terms = std::vector<std::string>;

TEST(QueryTerms, SplitsAtNonAlphanumericsAndLowerCases) {
  struct Case {
    std::string query;
    Terms terms;
  };
  // Underscore and hyphen end runs, so "x_y-z1 42 7" yields x, y, z1, 42 and 7; the one-byte runs
  // x, y and 7 are dropped, leaving z1 and 42.
  const Case cases[] = {
      {"Neural networks, ML & AI", {"neural", "networks", "ml", "ai"}},
      {"a b c", {}},
      {"", {}},
      {"?!... --", {}},
      {"data data", {"data", "data"}},
      {"x_y-z1 42 7", {"z1", "42"}},
      // Devanagari vowel signs are Alphabetic and stay inside their word; the
      // virama (U+094D) is not, so it splits हिन्दी.
      {"हिन्दी पाठ", {"हिन", "दी", "पाठ"}},
      {"हिंदी पाठ", {"हिंदी", "पाठ"}},
      {"É b", {"é"}},  // one non-ASCII letter is two bytes, so it stays
      {"ÉCOLE Straße", {"école", "straße"}},
      {"İstanbul", {"i\xCC\x87stanbul"}},  // full mapping, root locale
      {"ΟΔΟΣ", {"οδος"}},                  // final sigma
      {"Ⅻ x² ٣٤", {"ⅻ", "x²", "٣٤"}},      // Nl, No, Nd
      {"日本語テキスト", {"日本語テキスト"}},
      {"bad\xFFutf8", {"bad", "utf8"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(query_terms(c.query), c.terms) << c.query;
  }
}

TEST(PassageScore, CountsNonOverlappingSubstringsPerTerm) {
  struct Case {
    std::string text;
    Terms terms;
    std::int64_t score;
  };
  // Each search resumes just past the previous hit: "aa" is found once in "aaa" (12) and twice in
  // "aaaa" (22). A non-ASCII term in an ASCII text adds 0, and Greek letters count two bytes each
  // towards the term length.
  const Case cases[] = {
      {"Neural nets. NEURAL everything.", {"neural"}, 10 * 2 + 6},
      {"some data here", {"data", "data"}, (10 + 4) * 2},
      {"start the artificial", {"art"}, 10 * 2 + 3},
      {"aaa", {"aa"}, 10 + 2},
      {"aaaa", {"aa"}, 20 + 2},
      {"nothing to see", {"neural"}, 0},
      {"anything", {}, 0},
      {"ÉCOLE", {"école"}, 10 + 6},
      {"Une école, une ÉCOLE", {"école", "une"}, (20 + 6) + (20 + 3)},
      {"ascii only", {"école", "only"}, 10 + 4},
      {"ΟΔΟΣ", {"οδος"}, 10 + 8},
      {"İ", {"i\xCC\x87"}, 10 + 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(passage_score(c.text, c.terms), c.score) << c.text;
  }
}

TEST(PassageScore, ReusedScorerMatchesFreshScores) {
  // Three distinct terms stay at or under the one-by-one limit, so this exercises the memmem path;
  // the second round shows that reused lower-casing buffers carry nothing over from earlier texts.
  const Terms terms = {"école", "data", "aa"};
  const std::string texts[] = {
      "DATA and more data",        "école ÉCOLE", "aaaaa", "Ünïcödé then DATA aa", "", "plain data",
      std::string(5000, 'A') + "É"};
  PassageScorer scorer(terms);
  for (int round = 0; round < 2; ++round) {
    for (const auto& text : texts)
      EXPECT_EQ(scorer.score(text), passage_score(text, terms)) << text;
  }
}

// The score as defined, one term at a time: lower-case the text, then count
// each term's non-overlapping occurrences from the left.
std::int64_t reference_score(std::string_view text, const Terms& terms) {
  const std::string lowered = text::to_lower(text);
  std::int64_t total = 0;
  for (const auto& term : terms) {
    std::int64_t count = 0;
    // Restarting at the end of the previous match keeps counts non-overlapping; a term repeated in
    // the list is simply scored again, matching the scorer's multiplication by repeats.
    for (auto at = lowered.find(term); at != std::string::npos;
         at = lowered.find(term, at + term.size())) {
      ++count;
    }
    if (count > 0) total += 10 * count + static_cast<std::int64_t>(term.size());
  }
  return total;
}

TEST(PassageScore, ASelectionOfManyTermsScoresAsEachTermAlone) {
  // Words that overlap, nest and repeat, in several scripts and cases, so
  // that a page-sized selection exercises shared prefixes, terms inside
  // terms and duplicates.
  const std::vector<std::string> words = {
      "Neural",  "network", "networks", "net",    "art",     "start",  "artificial", "data",
      "DATA",    "aa",      "aaa",      "école",  "ÉCOLE",   "Straße", "strasse",    "İstanbul",
      "ΟΔΟΣ",    "οδός",    "日本語",   "本語",   "x²",      "42",     "4242",       "learning",
      "machine", "deep",    "the",      "theory", "thermal", "th",     "model",      "models"};
  // A fixed seed makes the selection and passages the same on every run.
  std::mt19937 random(800);
  auto text_of = [&](std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
      out += words[random() % words.size()];
      out += (random() % 7 == 0) ? ", " : " ";
    }
    return out;
  };
  const std::string selection = text_of(800);
  const Terms terms = query_terms(selection);
  // Hundreds of query terms give far more than eight distinct ones, so the scorer counts them all
  // in one pass and is compared here against the plain reference.
  ASSERT_GE(terms.size(), 780u);
  PassageScorer scorer(terms);
  for (int i = 0; i < 50; ++i) {
    const std::string passage = text_of(10 + random() % 250);
    EXPECT_EQ(scorer.score(passage), reference_score(passage, terms)) << passage;
  }
  EXPECT_EQ(scorer.score(selection), reference_score(selection, terms));
  // A text containing none of the terms scores 0 even on the one-pass path.
  EXPECT_EQ(scorer.score("zzz, yyy"), 0);
}

TEST(PassageScore, LowerCasesEveryAsciiByteAtEveryOffset) {
  std::string all;
  // Bytes 1 to 127 form a single term of 127 bytes that occurs exactly once, so each shift must
  // score 10 + 127.
  for (int byte = 1; byte < 0x80; ++byte) all += static_cast<char>(byte);
  std::string lowered = all;
  for (char& ch : lowered) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  }
  // The '#' prefix moves the same bytes to start offsets 0 to 8; '#' is unchanged by lower-casing
  // and cannot complete another match.
  for (std::size_t shift = 0; shift < 9; ++shift) {
    const std::string text = std::string(shift, '#') + all;
    EXPECT_EQ(passage_score(text, {lowered}), 10 + static_cast<std::int64_t>(lowered.size()))
        << shift;
  }
}

TEST(StudyTermScore, CountsVocabularyOnceEachUpToEight) {
  struct Case {
    std::string text;
    std::int64_t score;
  };
  // A repeated word counts once ("data data data" scores 2), and the last text holds ten
  // vocabulary words, which would give 11 but is capped at 8.
  const Case cases[] = {
      {"", 1},
      {"Nothing relevant here.", 1},
      {"Machine Learning", 3},  // "learning" and "machine learning"
      {"data data data", 2},
      {"MODEL", 2},
      {"algorithm model training neural data feature classification regression example "
       "definition",
       8},
  };
  for (const auto& c : cases) EXPECT_EQ(study_term_score(c.text), c.score) << c.text;
}

TEST(FrontMatter, NeedsTwoPhrasesOrOneInShortText) {
  const std::string filler_300 = std::string(300 - 20, 'x');
  struct Case {
    std::string text;
    bool front;
  };
  // The length test counts characters, not bytes: 5 + 694 is 699 and passes, 700 does not, and the
  // trailing é makes 700 characters in 701 bytes. Two phrases make front matter at any length.
  const Case cases[] = {
      {"ISBN 978 and the Publisher " + filler_300, true},
      {"isbn " + std::string(995, 'x'), false},
      {"isbn " + std::string(694, 'x'), true},         // 699 characters
      {"isbn " + std::string(695, 'x'), false},        // 700 characters
      {"isbn " + std::string(694, 'x') + "é", false},  // 700 characters, 701 bytes
      {"Permissions", true},                           // "permission" and "permissions" both occur
      {"Table of Contents", true},
      {"A chapter about neural networks.", false},
      {"copyright, all rights reserved " + std::string(2000, 'x'), true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_front_matter(c.text), c.front) << c.text.substr(0, 40);
}

TEST(EvenSample, WalksTargetsAndNeighbours) {
  struct Case {
    std::size_t n, p;
    std::vector<std::size_t> picked;
  };
  // For 4 of 21 each target is i / 5 x 20, giving 4, 8, 12, 16. For 2 of 3 the targets are 1
  // (0.67) and 1 (1.33); the second finds 1 taken and steps down to 0.
  const Case cases[] = {
      {4, 21, {4, 8, 12, 16}},
      // Targets 1, 2, 3 (2.5 rounds up), 3 and 4 (4.17): the last two walk to
      // free neighbours, lower first.
      {5, 6, {1, 2, 3, 4, 5}},
      {1, 2, {1}},  // 0.5 rounds away from zero
      {2, 3, {1, 0}},
      {3, 3, {}},  // not fewer than the pool: nothing sampled
  };
  for (const auto& c : cases) EXPECT_EQ(even_sample(c.n, c.p), c.picked) << c.n << "/" << c.p;
}

TEST(EvenSample, TargetIsComputedLeftToRightInDoubles) {
  // 7 / 10 x 45 is 31.499999999999996, not 31.5: the seventh pick is 31.
  const double target = 7.0 / 10.0 * 45.0;
  EXPECT_LT(target, 31.5);
  const auto picked = even_sample(9, 46);
  ASSERT_EQ(picked.size(), 9u);
  EXPECT_EQ(picked[6], 31u);
  // Over every pool up to 60 and sample up to 24, the neighbour walk must always return n distinct
  // indexes.
  for (std::size_t n = 1; n <= 24; ++n) {
    for (std::size_t p = n + 1; p <= 60; ++p) {
      const auto all = even_sample(n, p);
      EXPECT_EQ(std::set<std::size_t>(all.begin(), all.end()).size(), n) << n << "/" << p;
    }
  }
}

}  // namespace
}  // namespace orvane::retrieval
