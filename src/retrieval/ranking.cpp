#include "retrieval/ranking.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>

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

struct PassageScorer::State {
  struct Term {
    std::string text;
    bool ascii = true;
  };
  std::vector<Term> terms;
  text::LowerCaser lower;
};

PassageScorer::PassageScorer(const std::vector<std::string>& terms)
    : state_(std::make_unique<State>()) {
  state_->terms.reserve(terms.size());
  for (const auto& term : terms) state_->terms.push_back({term, text::is_ascii(term)});
}

PassageScorer::~PassageScorer() = default;

std::int64_t PassageScorer::score(std::string_view text) {
  auto& s = *state_;
  if (s.terms.empty()) return 0;
  const std::string_view haystack = s.lower.lower(text);
  const bool ascii = s.lower.last_was_ascii();
  std::int64_t total = 0;
  for (const auto& term : s.terms) {
    // Lower-casing ASCII gives ASCII, so a term with other bytes cannot occur.
    if (ascii && !term.ascii) continue;
    // glibc's memmem beats both a per-term Horspool table and
    // string_view::find on passages of this size.
    const std::string_view needle = term.text;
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
    if (count > 0) total += 10 * count + static_cast<std::int64_t>(needle.size());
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
