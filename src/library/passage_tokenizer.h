// The relevance index's tokenizer, registered with FTS5 on a connection
// under the name kPassageTokenizer: text::WordTokenizer behind FTS5's C API.
//
// FTS5 hands a tokenizer text alone, so the language travels inside it: a
// text that starts with U+001F, a language code and U+001F is tokenized in
// that language (the index's source view writes this prefix before every
// passage and title). The code "=" marks a query term that is already
// folded and stemmed: it is passed on as one token, unchanged, so that a
// term is never stemmed twice.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "library/sqlite.h"
#include "result.h"

namespace orvane::library {

inline constexpr std::string_view kPassageTokenizer = "orvane_words";
inline constexpr char kLanguageMark = '\x1F';

// FTS5's API object of this connection (to register tokenizers and
// functions with).
Result<fts5_api*> fts5_api_of(Database& db);

// Registers the tokenizer on this connection; needed before the index is
// created, written or queried. Each connection gets its own instances.
Result<void> register_passage_tokenizer(Database& db);

// The text with its language prefix, as the index's source view writes it.
std::string with_language(std::string_view language, std::string_view text);

// A MATCH expression for FTS5 that finds passages with any of the terms
// (already folded and stemmed), each quoted and marked verbatim. Empty for
// no terms.
std::string any_term_expression(const std::vector<std::string>& terms);

}  // namespace orvane::library
