// Feeds arbitrary bytes to the relevance index's tokenizer: the first byte
// picks the language, the rest is the text. Checks that every word lies
// inside the input and gives a well-formed term, and that the same text
// written to and deleted from an FTS5 table through the tokenizer leaves the
// index consistent (a tokenizer that answered differently for the same text
// would corrupt it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "library/passage_tokenizer.h"
#include "library/sqlite.h"
#include "text/unicode.h"
#include "text/word_tokens.h"

namespace {

constexpr std::string_view kLanguages[] = {"",   "en", "de", "fr", "es", "pt", "id", "ru",
                                           "ar", "hi", "zh", "ja", "ko", "=",  "zz"};

orvane::library::Database& index_database() {
  static orvane::library::Database db = [] {
    auto opened = orvane::library::Database::open(":memory:");
    if (!opened) std::abort();
    if (!orvane::library::register_passage_tokenizer(*opened)) std::abort();
    if (!opened->exec("CREATE VIRTUAL TABLE t USING fts5(x, tokenize = 'orvane_words')")) {
      std::abort();
    }
    return std::move(*opened);
  }();
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  using namespace orvane;
  const std::string_view language = kLanguages[data[0] % std::size(kLanguages)];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  static text::WordTokenizer words;
  words.tokenize(text, language, data[0] & 0x80, [&](const text::WordToken& token) {
    if (token.begin >= token.end || token.end > text.size()) std::abort();
    if (token.term.empty() || !text::is_valid_utf8(token.term)) std::abort();
    return true;
  });
  const auto terms = words.query_terms(text, language);
  (void)text::guess_language(text);

  auto& db = index_database();
  const std::string marked = library::with_language(language, text);
  auto insert = db.prepare("INSERT INTO t (rowid, x) VALUES (1, ?1)");
  if (!insert || !insert->bind(1, std::string_view(marked)).run()) std::abort();
  const std::string expression = library::any_term_expression(terms);
  if (!expression.empty()) {
    auto match = db.prepare("SELECT rowid FROM t WHERE t MATCH ?1");
    if (!match) std::abort();
    match->bind(1, std::string_view(expression));
    auto row = match->step();
    // Every query term came from the text, so the row is found.
    if (!row || !*row) std::abort();
  }
  auto remove = db.prepare("DELETE FROM t WHERE rowid = 1");
  if (!remove || !remove->run()) std::abort();
  if (!db.exec("INSERT INTO t (t, rank) VALUES ('integrity-check', 0)")) std::abort();
  return 0;
}
