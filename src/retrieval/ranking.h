// Scoring and sampling rules for passages: query terms, term-count scores,
// the study-vocabulary score, the front-matter test and the even sampling
// walk. All pure; the database side lives in passages.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::retrieval {

// The query's alphanumeric runs (ASCII letters and digits, Unicode
// Alphabetic, general categories Nd/Nl/No), fully lower-cased, in order of
// appearance with duplicates kept; runs shorter than 2 UTF-8 bytes are
// dropped.
std::vector<std::string> query_terms(std::string_view text);

// Sum over terms (duplicates included) of 10 x count + term bytes, where
// count is the number of non-overlapping occurrences of the term in the fully
// lower-cased text, searched left to right; terms that do not occur add 0.
std::int64_t passage_score(std::string_view text, const std::vector<std::string>& terms);

// passage_score for many passages against one set of terms: the searchers and
// the lower-casing buffers are built once and reused. Each passage is
// lower-cased once; a few distinct terms are then searched one by one, more
// are counted together in one pass (TermCounter), so the work per passage
// does not grow with the number of terms. Not thread-safe; one per search.
class PassageScorer {
 public:
  explicit PassageScorer(const std::vector<std::string>& terms);
  ~PassageScorer();
  PassageScorer(const PassageScorer&) = delete;
  PassageScorer& operator=(const PassageScorer&) = delete;

  std::int64_t score(std::string_view text);
  // The same score for a text already lower-cased exactly as score() would
  // lower-case it (the library's stored copies).
  std::int64_t score_lowered(std::string_view lowered);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// 1 + the number of study-vocabulary terms found in the ASCII-lower-cased
// text (each at most once), capped at 8.
std::int64_t study_term_score(std::string_view text);

// Two or more front-matter phrases in the ASCII-lower-cased text, or one in a
// text shorter than 700 characters.
bool is_front_matter(std::string_view text);

// Picks n distinct indexes of a pool of p (n < p) spread evenly across it, in
// the order they are picked (not sorted).
std::vector<std::size_t> even_sample(std::size_t n, std::size_t p);

}  // namespace orvane::retrieval
