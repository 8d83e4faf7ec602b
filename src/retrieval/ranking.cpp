#include "retrieval/ranking.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <unordered_map>

#include "retrieval/term_counter.h"
#include "text/unicode.h"

namespace orvane::retrieval {
namespace {

constexpr std::array<std::string_view, 20> kStudyVocabulary = {
    "algorithm",        "model",
    "training",         "learning",
    "neural",           "data",
    "feature",          "classification",
    "regression",       "supervised",
    "unsupervised",     "deep learning",
    "machine learning", "artificial intelligence",
    "example",          "definition",
    "concept",          "method",
    "network",          "optimization",
};

constexpr std::array<std::string_view, 28> kFrontMatterPhrases = {
    "all rights reserved",
    "copyright",
    "isbn",
    "no part of this publication",
    "permission",
    "permissions",
    "publisher",
    "published by",
    "trademark",
    "trademarks",
    "disclaimer",
    "warranty",
    "liability",
    "library of congress",
    "british library",
    "cataloging",
    "cover image",
    "printed in",
    "rights and permissions",
    "limit of liability",
    "manufactured in",
    "license agreement",
    "terms of use",
    "companion files",
    "merchantability",
    "fitness for a particular purpose",
    "consequential damages",
    "table of contents",
};

constexpr std::int64_t kMaxStudyScore = 8;
constexpr std::size_t kFrontMatterShortText = 700;

bool is_alphanumeric(UChar32 c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::size_t count_phrases(std::string_view lowered, std::span<const std::string_view> phrases) {
  std::size_t found = 0;
  for (const auto phrase : phrases) {
    if (lowered.find(phrase) != std::string_view::npos) ++found;
  }
  return found;
}

}  // namespace

std::vector<std::string> query_terms(std::string_view text) {
  std::vector<std::string> terms;
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t i = 0;
  std::size_t start = kNone;
  auto finish = [&](std::size_t end) {
    if (start == kNone) return;
    std::string term = text::to_lower(text.substr(start, end - start));
    if (term.size() >= 2) terms.push_back(std::move(term));
    start = kNone;
  };
  while (i < text.size()) {
    const std::size_t at = i;
    const UChar32 c = text::next_code_point(text, i);
    if (c >= 0 && is_alphanumeric(c)) {
      if (start == kNone) start = at;
    } else {
      finish(at);
    }
  }
  finish(text.size());
  return terms;
}

// Up to this many distinct terms, one search per term is faster than the
// automaton (glibc's memmem is vectorised: a three-term search cost half as
// much); above it the automaton's single pass wins, and its cost no longer
// grows with the number of terms.
constexpr std::size_t kMaxTermsSearchedOneByOne = 8;

struct PassageScorer::State {
  std::vector<std::string> distinct;     // in order of first appearance
  std::vector<std::int64_t> repeats;     // how often each occurs in the query
  std::vector<bool> ascii;               // whether each is pure ASCII
  std::unique_ptr<TermCounter> counter;  // only above kMaxTermsSearchedOneByOne
  text::LowerCaser lower;

  std::int64_t term_score(std::size_t term, std::int64_t count) const {
    return repeats[term] * (10 * count + static_cast<std::int64_t>(distinct[term].size()));
  }

  // haystack_ascii: the haystack is known to be pure ASCII, so terms with
  // other bytes cannot occur in it.
  std::int64_t score(std::string_view haystack, bool haystack_ascii);
};

PassageScorer::PassageScorer(const std::vector<std::string>& terms)
    : state_(std::make_unique<State>()) {
  auto& s = *state_;
  // A term repeated in the query adds its score once per repeat, so each
  // distinct term is counted once and its score multiplied.
  std::unordered_map<std::string_view, std::size_t> index;
  for (const auto& term : terms) {
    const auto [at, added] = index.try_emplace(term, s.distinct.size());
    if (added) {
      s.distinct.push_back(term);
      s.repeats.push_back(0);
      s.ascii.push_back(text::is_ascii(term));
    }
    ++s.repeats[at->second];
  }
  if (s.distinct.size() > kMaxTermsSearchedOneByOne) {
    s.counter = std::make_unique<TermCounter>(s.distinct);
  }
}

PassageScorer::~PassageScorer() = default;

std::int64_t PassageScorer::score(std::string_view text) {
  auto& s = *state_;
  if (s.distinct.empty()) return 0;
  const std::string_view haystack = s.lower.lower(text);
  // Lower-casing ASCII gives ASCII.
  return s.score(haystack, s.lower.last_was_ascii());
}

std::int64_t PassageScorer::score_lowered(std::string_view lowered) {
  auto& s = *state_;
  if (s.distinct.empty()) return 0;
  return s.score(lowered, false);
}

std::int64_t PassageScorer::State::score(std::string_view haystack, bool haystack_ascii) {
  std::int64_t total = 0;
  if (counter) {
    // One pass over the lower-cased passage counts every term: a selection of
    // a whole page used to cost as much as hundreds of searches.
    for (const auto& hit : counter->count(haystack)) total += term_score(hit.term, hit.count);
    return total;
  }
  for (std::size_t term = 0; term < distinct.size(); ++term) {
    if (haystack_ascii && !ascii[term]) continue;
    const std::string_view needle = distinct[term];
    std::int64_t count = 0;
    const char* from = haystack.data();
    const char* const end = haystack.data() + haystack.size();
    while (static_cast<std::size_t>(end - from) >= needle.size()) {
      const void* hit =
          memmem(from, static_cast<std::size_t>(end - from), needle.data(), needle.size());
      if (hit == nullptr) break;
      ++count;
      from = static_cast<const char*>(hit) + needle.size();
    }
    if (count > 0) total += term_score(term, count);
  }
  return total;
}

std::int64_t passage_score(std::string_view text, const std::vector<std::string>& terms) {
  if (terms.empty()) return 0;
  PassageScorer scorer(terms);
  return scorer.score(text);
}

std::int64_t study_term_score(std::string_view text) {
  const std::string lowered = text::ascii_lower(text);
  const auto found = static_cast<std::int64_t>(count_phrases(lowered, kStudyVocabulary));
  return std::min(found + 1, kMaxStudyScore);
}

bool is_front_matter(std::string_view text) {
  const std::string lowered = text::ascii_lower(text);
  const std::size_t found = count_phrases(lowered, kFrontMatterPhrases);
  if (found >= 2) return true;
  if (found == 1) return text::count_chars(text) < kFrontMatterShortText;
  return false;
}

std::vector<std::size_t> even_sample(std::size_t n, std::size_t p) {
  std::vector<std::size_t> picked;
  if (n >= p) return picked;
  std::vector<bool> taken(p, false);
  picked.reserve(n);
  for (std::size_t i = 1; i <= n; ++i) {
    // Evaluated left to right as written; std::round rounds halves away from
    // zero. (7 / 10 x 45 is 31.499999999999996 in doubles, so it gives 31.)
    const double exact =
        static_cast<double>(i) / static_cast<double>(n + 1) * static_cast<double>(p - 1);
    const auto target = static_cast<std::size_t>(std::round(exact));
    for (std::size_t k = 0;; ++k) {
      if (k <= target && !taken[target - k]) {
        taken[target - k] = true;
        picked.push_back(target - k);
        break;
      }
      if (target + k < p && !taken[target + k]) {
        taken[target + k] = true;
        picked.push_back(target + k);
        break;
      }
    }
  }
  return picked;
}

}  // namespace orvane::retrieval
