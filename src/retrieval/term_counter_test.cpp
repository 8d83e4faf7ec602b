/*
 * Checks TermCounter against a plain repeated-search definition of non-overlapping counts, first
 * on hand-picked cases and then on random terms and texts. Each case runs under several
 * dense-table budgets, so both the dense-row path and the failure-link path are exercised. Each
 * counter is also reused across texts, which checks that the per-text state is reset between
 * calls.
 */
#include "retrieval/term_counter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>

namespace orvane::retrieval {
namespace {

using Counts = std::map<std::string, std::int64_t>;

// The plain definition: search each term again from the end of its last hit.
Counts reference_counts(std::string_view text, const std::vector<std::string>& terms) {
  Counts counts;
  for (const auto& term : terms) {
    std::int64_t count = 0;
    // Restarting at at + term.size() skips the rest of each hit, so "aa" in "aaaaa" is found at 0
    // and 2 and counts 2.
    for (auto at = text.find(term); at != std::string_view::npos;
         at = text.find(term, at + term.size())) {
      ++count;
    }
    // Only terms that occur get an entry, matching count(), which reports a term only once it has
    // at least one hit.
    if (count > 0) counts[term] = count;
  }
  return counts;
}

Counts counted(TermCounter& counter, std::string_view text, const std::vector<std::string>& terms) {
  Counts counts;
  for (const auto& hit : counter.count(text)) {
    // emplace fails when the key is already present, so a term that count() returned twice is
    // flagged instead of silently overwriting the first count.
    EXPECT_TRUE(counts.emplace(terms[hit.term], hit.count).second) << "term reported twice";
  }
  return counts;
}

// A dense table for every state, and one for the root alone (every other
// step walks failure links): both must count alike.
constexpr std::size_t kBudgets[] = {TermCounter::kDefaultDenseEntries, 0};

TEST(TermCounter, CountsNonOverlappingOccurrencesOfEveryTerm) {
  struct Case {
    const char* name;
    std::vector<std::string> terms;
    std::string text;
    Counts counts;
  };
  const Case cases[] = {
      {"overlapping hits of one term count once", {"aa"}, "aaaaa", {{"aa", 2}}},
      {"a term inside another",
       {"art", "start", "tar"},
       "start",
       {{"art", 1}, {"start", 1}, {"tar", 1}}},
      {"suffix reached through failure links",
       {"abcd", "bc", "c"},
       "xabcabcdx",
       {{"abcd", 1}, {"bc", 2}, {"c", 2}}},
      {"prefixes of each other",
       {"ab", "abab", "ababab"},
       "abababab",
       {{"ab", 4}, {"abab", 2}, {"ababab", 1}}},
      {"no match", {"neural"}, "nothing to see", {}},
      {"no terms", {}, "anything", {}},
      {"empty text", {"x"}, "", {}},
      {"multi-byte UTF-8", {"école", "é"}, "une école, une école", {{"école", 2}, {"é", 2}}},
      {"bytes outside every term reset the match",
       {"ab"},
       "a\xFF"
       "bab",
       {{"ab", 1}}},
  };
  for (const std::size_t budget : kBudgets) {
    for (const auto& c : cases) {
      TermCounter counter(c.terms, budget);
      EXPECT_EQ(counted(counter, c.text, c.terms), c.counts) << c.name << ", budget " << budget;
      // The second call on the same counter checks that the serial-based reset clears counts and
      // positions left by the previous text.
      EXPECT_EQ(counted(counter, c.text, c.terms), c.counts) << c.name << " again";
    }
  }
}

TEST(TermCounter, AgreesWithRepeatedSearchesOnRandomText) {
  // A three-letter alphabet makes overlaps, shared prefixes and long failure
  // chains common.
  std::mt19937 random(27);
  // Lengths run from 1 to most and are never 0, since the constructor requires non-empty terms.
  auto word = [&](std::size_t most) {
    std::string out(1 + random() % most, 'a');
    for (char& ch : out) ch = static_cast<char>('a' + random() % 3);
    return out;
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> terms;
    for (int i = 0, n = 1 + static_cast<int>(random() % 40); i < n; ++i) {
      std::string term = word(7);
      // Duplicates are dropped because the constructor requires distinct terms.
      if (std::find(terms.begin(), terms.end(), term) == terms.end()) terms.push_back(term);
    }
    // With all three letters present there are 4 byte classes, so 4 * 8 entries gives dense rows
    // to 8 states, and 0 clamps to the root alone; texts then mix dense steps with failure-link
    // walks.
    for (const std::size_t budget :
         {TermCounter::kDefaultDenseEntries, std::size_t{0}, std::size_t{4 * 8}}) {
      TermCounter counter(terms, budget);
      for (int text_round = 0; text_round < 5; ++text_round) {
        const std::string text = word(300);
        // ASSERT stops at the first mismatch, and the message carries the round, budget and text
        // needed to reproduce it.
        ASSERT_EQ(counted(counter, text, terms), reference_counts(text, terms))
            << "round " << round << ", budget " << budget << ", text " << text;
      }
    }
  }
}

}  // namespace
}  // namespace orvane::retrieval
