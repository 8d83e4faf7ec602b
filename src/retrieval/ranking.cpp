#include "retrieval/ranking.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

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

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

}  // namespace

std::vector<std::string> query_terms(std::string_view text) {
  std::vector<std::string> terms;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  std::int32_t i = 0;
  std::int32_t start = -1;
  auto finish = [&](std::int32_t end) {
    if (start < 0) return;
    std::string term = text::to_lower(
        text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    if (term.size() >= 2) terms.push_back(std::move(term));
    start = -1;
  };
  while (i < length) {
    const std::int32_t at = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && is_alphanumeric(c)) {
      if (start < 0) start = at;
    } else {
      finish(at);
    }
  }
  finish(length);
  return terms;
}

struct PassageScorer::State {
  struct Term {
    std::string text;
    bool ascii = true;
  };
  std::vector<Term> terms;
  std::string lowered;
  std::unique_ptr<UCaseMap, CaseMapCloser> case_map;

  // Lower-cases text into `lowered`, exactly as text::to_lower would, without
  // allocating once the buffer has grown. Returns true when the text was pure
  // ASCII.
  bool lower(std::string_view text) {
    lowered.resize(text.size());
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    auto* out = reinterpret_cast<unsigned char*>(lowered.data());
    const std::size_t size = text.size();
    // Eight bytes at a time: a byte is an upper-case letter when its low
    // seven bits are in 'A'..'Z' and its top bit is clear; adding to the low
    // seven bits never carries into the next byte.
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x80 * kOnes;
    std::uint64_t seen = 0;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, in + i, 8);
      seen |= word;
      const std::uint64_t low7 = word & (0x7F * kOnes);
      const std::uint64_t at_least_a = low7 + (0x80 - 'A') * kOnes;
      const std::uint64_t beyond_z = low7 + (0x7F - 'Z') * kOnes;
      const std::uint64_t upper = at_least_a & ~beyond_z & ~word & kHigh;
      word |= upper >> 2;
      std::memcpy(out + i, &word, 8);
    }
    for (; i < size; ++i) {
      const unsigned char ch = in[i];
      seen |= ch;
      out[i] = (ch >= 'A' && ch <= 'Z') ? static_cast<unsigned char>(ch + 32) : ch;
    }
    if ((seen & kHigh) == 0) return true;
    lower_unicode(text);
    return false;
  }

  void lower_unicode(std::string_view text) {
    if (!case_map) {
      UErrorCode status = U_ZERO_ERROR;
      case_map.reset(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
      if (U_FAILURE(status)) case_map.reset();
    }
    if (!case_map || !text::is_valid_utf8(text) || text.size() > INT32_MAX / 2) {
      lowered = text::to_lower(text);
      return;
    }
    lowered.resize(text.size() + text.size() / 2 + 16);
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode status = U_ZERO_ERROR;
      const std::int32_t written = ucasemap_utf8ToLower(
          case_map.get(), lowered.data(), static_cast<std::int32_t>(lowered.size()), text.data(),
          static_cast<std::int32_t>(text.size()), &status);
      if (status == U_BUFFER_OVERFLOW_ERROR) {
        lowered.resize(static_cast<std::size_t>(written));
        continue;
      }
      if (U_FAILURE(status)) break;
      lowered.resize(static_cast<std::size_t>(written));
      return;
    }
    lowered = text::to_lower(text);
  }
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
  const bool ascii = s.lower(text);
  const std::string_view haystack = s.lowered;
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
