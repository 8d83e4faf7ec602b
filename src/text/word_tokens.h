// Words of a text for the relevance index and its queries, the same way for
// both: ICU's word breaker (Chinese and Japanese cut into words by ICU's
// dictionaries, Thai likewise), Unicode case folding, Snowball stemming in
// the text's language when Snowball has one, then diacritics removed from
// Latin, Greek and Cyrillic letters ("Häuser" -> "haus", "café" -> "cafe").
//
// Stemming runs before the diacritics go because the Snowball algorithms are
// written for the language's real spelling (the French one reads "é").
// Stop words are dropped only when asked (queries), never from the index.
//
// A WordTokenizer holds its break iterator and stemmers; one per thread (or
// per SQLite connection), not shared. Input that is not valid UTF-8 is read
// with ICU's replacement rules; offsets are always byte offsets into the
// input and lie on the boundaries ICU reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::text {

struct WordToken {
  std::string_view term;  // valid until the callback returns
  std::size_t begin = 0;  // byte offsets of the word in the input
  std::size_t end = 0;
};

class WordTokenizer {
 public:
  WordTokenizer();
  ~WordTokenizer();
  WordTokenizer(const WordTokenizer&) = delete;
  WordTokenizer& operator=(const WordTokenizer&) = delete;

  // Calls `emit` for every word of `text` in order. `language` is an ISO
  // 639-1 code ("de"); empty or without a Snowball stemmer: no stemming.
  // With drop_stop_words, the language's stop words give no token. emit
  // returning false stops the walk.
  void tokenize(std::string_view text, std::string_view language, bool drop_stop_words,
                const std::function<bool(const WordToken&)>& emit);

  // The distinct terms of a query, in order of first appearance.
  std::vector<std::string> query_terms(std::string_view text, std::string_view language);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Whether `word` (case-folded, diacritics kept) is one of the language's
// stop words. False for a language without a list.
bool is_stop_word(std::string_view language, std::string_view word);

// The languages whose stop words include `word` (case-folded, diacritics
// kept), one bit each (stop_word_language_bit); 0 when none.
std::uint32_t stop_word_languages(std::string_view word);
// A language's bit in stop_word_languages' result; 0 for a language without
// a list.
std::uint32_t stop_word_language_bit(std::string_view language);

// The language of a text as an ISO 639-1 code, from its script (Han, kana,
// Hangul, Arabic, Devanagari, Cyrillic) or, for Latin text, from the stop
// words it uses; empty when it cannot tell. Reads at most the first 16 KiB.
std::string guess_language(std::string_view text);

// Whether Snowball stems words of this language (ISO 639-1 code).
bool has_stemmer(std::string_view language);

}  // namespace orvane::text
