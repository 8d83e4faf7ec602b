// Feeds arbitrary bytes to the relevance index's tokenizer: the first byte
// picks the language, the rest is the text. Checks that every word lies
// inside the input and gives a well-formed term, and that the same text
// written to and deleted from an FTS5 table through the tokenizer leaves the
// index consistent (a tokenizer that answered differently for the same text
// would corrupt it).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "library/passage_tokenizer.h"
#include "library/sqlite.h"
#include "text/unicode.h"
#include "text/word_tokens.h"

namespace {

constexpr std::string_view kLanguages[] = {"",   "en", "de", "fr", "es", "pt", "id", "ru",
                                           "ar", "hi", "zh", "ja", "ko", "=",  "zz"};

// Names the broken invariant: the compiler merges bare abort() calls, so a
// crash's line would not tell which one it was.
void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz_word_tokens: %s\n", what);
  std::abort();
}

orvane::library::Database& index_database() {
  static orvane::library::Database db = [] {
    auto opened = orvane::library::Database::open(":memory:");
    if (!opened) {
      std::fprintf(stderr, "open: %s\n", opened.error().c_str());
      std::abort();
    }
    if (auto words = orvane::library::register_passage_tokenizer(*opened); !words) {
      std::fprintf(stderr, "tokenizer: %s\n", words.error().c_str());
      std::abort();
    }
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
    require(token.begin < token.end && token.end <= text.size(), "word outside the input");
    require(!token.term.empty() && text::is_valid_utf8(token.term), "empty or ill-formed term");
    return true;
  });
  const auto terms = words.query_terms(text, language);
  (void)text::guess_language(text);

  auto& db = index_database();
  const std::string marked = library::with_language(language, text);
  auto insert = db.prepare("INSERT INTO t (rowid, x) VALUES (1, ?1)");
  require(insert && insert->bind(1, std::string_view(marked)).run(), "insert failed");
  const std::string expression = library::any_term_expression(terms);
  // The verbatim mark is for query terms only; a text written with it is
  // not folded, so its words need not find it.
  if (!expression.empty() && language != "=") {
    auto match = db.prepare("SELECT rowid FROM t WHERE t MATCH ?1");
    require(bool(match), "query refused");
    match->bind(1, std::string_view(expression));
    auto row = match->step();
    // Every query term came from the text, so the row is found.
    require(row && *row, "a term of the text does not find it");
  }
  auto remove = db.prepare("DELETE FROM t WHERE rowid = 1");
  require(remove && remove->run(), "delete failed");
  require(bool(db.exec("INSERT INTO t (t, rank) VALUES ('integrity-check', 0)")), "index corrupt");
  return 0;
}
