// Feeds arbitrary bytes to the text rules of retrieval and local answers: the
// first byte is an excerpt length, the rest a query and a passage separated
// by the first NUL. Checks the invariants callers rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "retrieval/local_answers.h"
#include "retrieval/ranking.h"
#include "text/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  using namespace orvane;
  const std::size_t maximum = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = rest.find('\0');
  const std::string_view query = rest.substr(0, split);
  const std::string_view passage = split == std::string_view::npos ? rest : rest.substr(split + 1);

  const auto terms = retrieval::query_terms(query);
  for (const auto& term : terms) {
    if (term.size() < 2) std::abort();
  }
  retrieval::PassageScorer scorer(terms);
  const std::int64_t reused = scorer.score(query);
  const std::int64_t score = scorer.score(passage);
  if (score != retrieval::passage_score(passage, terms) || score < 0) std::abort();
  if (reused != retrieval::passage_score(query, terms)) std::abort();

  if (retrieval::estimate_tokens(passage) < 0) std::abort();
  if (text::is_valid_utf8(passage)) {
    const std::string excerpt = retrieval::compact_excerpt(passage, maximum);
    if (text::count_chars(excerpt) > maximum + 3) std::abort();
    if (!text::is_valid_utf8(excerpt)) std::abort();
  }
  const auto study = retrieval::study_term_score(passage);
  if (study < 1 || study > 8) std::abort();
  (void)retrieval::is_front_matter(passage);
  return 0;
}
