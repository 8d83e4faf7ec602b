/*
 * Adapts text::WordTokenizer to FTS5's tokenizer callbacks and builds the strings it reads.
 * tokenize strips an optional language prefix. It then either passes a "=" term through as one
 * token or hands the rest to the word tokenizer, shifting every offset past the prefix.
 * with_language writes that prefix. any_term_expression writes quoted phrases carrying the "="
 * prefix, so query terms reach the index exactly as given.
 */
#include "library/passage_tokenizer.h"

#include <algorithm>
#include <new>

#include "text/unicode.h"
#include "text/word_tokens.h"

namespace orvane::library {
namespace {

// The closing mark must sit at index 16 or earlier, so a language code is at most 15 bytes. A
// later or missing closing mark leaves the whole input tokenized, marks included, with an empty
// language.
constexpr std::size_t kLongestLanguageMark = 16;

struct Tokenizer {
  text::WordTokenizer words;
};

// The table's tokenizer arguments are ignored. A failed allocation becomes SQLITE_NOMEM so that no
// exception crosses into SQLite's C code.
int create_tokenizer(void*, const char**, int, Fts5Tokenizer** out) {
  try {
    *out = reinterpret_cast<Fts5Tokenizer*>(new Tokenizer());
    return SQLITE_OK;
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
}

void delete_tokenizer(Fts5Tokenizer* tokenizer) {
  delete reinterpret_cast<Tokenizer*>(tokenizer);
}

using TokenCallback = int (*)(void*, int, const char*, int, int, int);

int tokenize(Fts5Tokenizer* self, void* context, int, const char* data, int size,
             TokenCallback token) {
  // This also guards text.front() below.
  if (data == nullptr || size <= 0) return SQLITE_OK;
  std::string_view text(data, static_cast<std::size_t>(size));
  std::string_view language;
  std::size_t offset = 0;
  if (text.front() == kLanguageMark) {
    const std::size_t close = text.find(kLanguageMark, 1);
    if (close != std::string_view::npos && close <= kLongestLanguageMark) {
      language = text.substr(1, close - 1);
      offset = close + 1;
      text.remove_prefix(offset);
    }
  }
  // FTS5 wants byte offsets into the whole input. For example, "\x1Fde\x1FDie" has its closing
  // mark at 3 and base 4, so "Die" at 0..3 is reported as 4..7.
  const int base = static_cast<int>(offset);
  if (language == "=") {
    // Only a term our own tokenizer made is passed on: one that is not
    // well-formed text or holds control characters (FTS5 mishandles a NUL
    // inside a term, and its index check then fails) gives no token.
    if (text.empty() || !text::is_valid_utf8(text) ||
        std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
      return SQLITE_OK;
    }
    return token(context, 0, text.data(), static_cast<int>(text.size()), base, size);
  }
  int rc = SQLITE_OK;
  try {
    // Returning false stops the word tokenizer at the first code other than SQLITE_OK from FTS5,
    // and that code is what tokenize returns.
    reinterpret_cast<Tokenizer*>(self)->words.tokenize(
        text, language, false, [&](const text::WordToken& word) {
          rc = token(context, 0, word.term.data(), static_cast<int>(word.term.size()),
                     base + static_cast<int>(word.begin), base + static_cast<int>(word.end));
          return rc == SQLITE_OK;
        });
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
  return rc;
}

}  // namespace

// Fetched the documented way: a pointer bound to "SELECT fts5(?1)".
Result<fts5_api*> fts5_api_of(Database& db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db.handle(), "SELECT fts5(?1)", -1, &raw, nullptr) != SQLITE_OK) {
    return fail(std::string(sqlite3_errmsg(db.handle())));
  }
  sqlite3_bind_pointer(raw, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  // Stepping is what makes fts5() write its API pointer into the bound variable. The step's own
  // result is ignored; a pointer still null afterwards is reported as FTS5 missing.
  sqlite3_step(raw);
  sqlite3_finalize(raw);
  if (api == nullptr || api->iVersion < 2) return fail("SQLite was built without FTS5.");
  return api;
}

Result<void> register_passage_tokenizer(Database& db) {
  auto api = fts5_api_of(db);
  if (!api) return fail(api.error());
  fts5_tokenizer methods{create_tokenizer, delete_tokenizer, tokenize};
  const std::string name(kPassageTokenizer);
  if ((*api)->xCreateTokenizer(*api, name.c_str(), nullptr, &methods, nullptr) != SQLITE_OK) {
    return fail(std::string(sqlite3_errmsg(db.handle())));
  }
  return {};
}

std::string with_language(std::string_view language, std::string_view text) {
  std::string out;
  out.reserve(text.size() + language.size() + 2);
  out += kLanguageMark;
  out += language;
  out += kLanguageMark;
  out += text;
  return out;
}

// Inside each term, double quotes are doubled, so a"b becomes "<mark>=<mark>a""b". Terms are
// joined by OR, and an empty list gives an empty string.
std::string any_term_expression(const std::vector<std::string>& terms) {
  std::string out;
  for (const std::string& term : terms) {
    if (!out.empty()) out += " OR ";
    out += '"';
    out += kLanguageMark;
    out += '=';
    out += kLanguageMark;
    for (const char c : term) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

}  // namespace orvane::library
