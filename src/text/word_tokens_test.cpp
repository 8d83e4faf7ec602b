/*
 * Tests for the word tokenizer, the stop-word helpers and guess_language, each comparing output
 * with fixed expected lists. Most cases go through terms_of, which copies the terms of one text
 * from a new tokenizer. The long-run test compares a tokenizer that has met thousands of words,
 * and so has built its memo table, with fresh tokenizers that never build one. The last test
 * checks only that ill-formed input gives offsets inside the input and non-empty terms.
 */
#include "text/word_tokens.h"

#include <gtest/gtest.h>

namespace orvane::text {
namespace {

std::vector<std::string> terms_of(std::string_view text, std::string_view language,
                                  bool drop_stop_words = false) {
  WordTokenizer words;
  std::vector<std::string> out;
  words.tokenize(text, language, drop_stop_words, [&](const WordToken& token) {
    // The copy is needed: token.term stays valid only until this callback returns.
    out.emplace_back(token.term);
    return true;
  });
  return out;
}

using Terms = std::vector<std::string>;

TEST(WordTokens, FoldsStemsAndSegmentsByLanguage) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::string_view language;
    Terms terms;
  };
  // "zz" has no Snowball stemmer, so its word is only folded. The Japanese voicing marks survive
  // because diacritics are removed only after Latin, Greek or Cyrillic letters.
  const Case cases[] = {
      {"english inflections share a stem",
       "Installing installed installs",
       "en",
       {"instal", "instal", "instal"}},
      {"german plural and umlaut", "Häuser Haus", "de", {"haus", "haus"}},
      {"german sharp s folds like ss", "Straße STRASSE", "de", {"strass", "strass"}},
      {"french stems before accents go", "Éléphants éléphant", "fr", {"eleph", "eleph"}},
      {"no language: folded, not stemmed", "Running CAFÉ", "", {"running", "cafe"}},
      {"unknown language: no stemmer", "Running", "zz", {"running"}},
      {"russian", "книги книга", "ru", {"книг", "книг"}},
      // ICU's dictionary cuts a run of Han characters into words.
      {"chinese words, not one run",
       "我们使用数据库存储信息",
       "zh",
       {"我们", "使用", "数据", "库", "存储", "信息"}},
      {"japanese keeps its voicing marks",
       "データベースがあります",
       "ja",
       {"データベース", "が", "あり", "ます"}},
      {"full-width latin folds to ascii", "ＳＱＬ", "", {"sql"}},
      {"punctuation and spaces give nothing", " ,.;!? — ", "en", {}},
      {"numbers are words", "version 3.40 of 2022", "", {"version", "3.40", "of", "2022"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terms_of(c.text, c.language), c.terms) << c.name;
  }
}

TEST(WordTokens, OffsetsPointAtTheWordsInTheInput) {
  WordTokenizer words;
  // "ä" takes two bytes and each Han character three, so UTF-16 units and byte offsets drift apart
  // and the unit-to-byte mapping is exercised.
  const std::string_view text = "Zwei Häuser, 两个数据库";
  std::vector<std::string_view> spans;
  words.tokenize(text, "de", false, [&](const WordToken& token) {
    spans.push_back(text.substr(token.begin, token.end - token.begin));
    return true;
  });
  EXPECT_EQ(spans, (std::vector<std::string_view>{"Zwei", "Häuser", "两", "个", "数据", "库"}));

  // Characters of four bytes (two UTF-16 units) before the words.
  const std::string_view wide = "😀 𠀀𠀁 Häuser 🏠 Straße";
  spans.clear();
  words.tokenize(wide, "de", false, [&](const WordToken& token) {
    spans.push_back(wide.substr(token.begin, token.end - token.begin));
    return true;
  });
  // Only the last two spans are checked, leaving open how ICU splits the emoji and the
  // supplementary Han characters. Each of those is four bytes but two UTF-16 units.
  ASSERT_GE(spans.size(), 2u);
  EXPECT_EQ(spans[spans.size() - 2], "Häuser");
  EXPECT_EQ(spans.back(), "Straße");
}

TEST(WordTokens, StopWordsLeaveQueriesButNotTheIndex) {
  // Only "capital" and "France" survive stop-word dropping. Keeping stop words gives a token for
  // each of the six words.
  EXPECT_EQ(terms_of("What is the capital of France", "en", true), (Terms{"capit", "franc"}));
  EXPECT_EQ(terms_of("What is the capital of France", "en", false).size(), 6u);
  WordTokenizer words;
  // Repeated words once; a question of stop words alone keeps them.
  EXPECT_EQ(words.query_terms("Wie baut man Häuser und Häuser", "de"), (Terms{"baut", "haus"}));
  // Every word here is a stop word, so the first pass gives nothing and query_terms tokenizes
  // again with them kept.
  EXPECT_EQ(words.query_terms("what is it", "en"), (Terms{"what", "is", "it"}));

  // The languages a stop word belongs to, as guess_language weighs them.
  EXPECT_EQ(stop_word_languages("the"), stop_word_language_bit("en"));
  EXPECT_EQ(stop_word_languages("de"), stop_word_language_bit("fr") | stop_word_language_bit("es") |
                                           stop_word_language_bit("pt"));
  EXPECT_EQ(stop_word_languages("zeppelin"), 0u);
  EXPECT_EQ(stop_word_language_bit("zh"), 0u);
}

// A tokenizer remembers what words became once it has met more than a
// question's worth, in slots that many words share. However long it has
// run, each word gives what a fresh tokenizer gives it, and stop words are
// still told apart in a question asked after a long text.
TEST(WordTokens, ALongRunGivesWhatAFreshTokenizerGives) {
  const std::vector<std::string> stems = {"connect", "install", "Häus", "run", "analys", "book"};
  const std::vector<std::string> endings = {"", "ed", "ing", "er", "s", "ions", "ER"};
  std::vector<std::string> words;
  // 12,000 mostly distinct words, far above the 512 that trigger the table, so many share slots.
  // For example, n = 8 gives stems[2] + "1" + endings[1] = "Häus1ed".
  for (int n = 0; n < 12000; ++n) {
    words.push_back(stems[n % stems.size()] + std::to_string(n / 7) +
                    endings[(n / stems.size()) % endings.size()]);
  }
  words.insert(words.end(), {"the", "and", "The", "Installing", "installed", "Häuser"});
  std::string text;
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < words.size(); ++i) {
      // 7919 and 12,006 share no factor, so each round visits every word exactly once in a
      // shuffled order. The later rounds then meet words already in the table.
      text += words[(i * 7919 + static_cast<std::size_t>(round)) % words.size()];
      text += ' ';
    }
  }

  WordTokenizer long_run;
  std::vector<std::string> got;
  long_run.tokenize(text, "en", true, [&](const WordToken& token) {
    got.emplace_back(token.term);
    return true;
  });
  std::vector<std::string> expected;
  // Each space-separated word is tokenized alone by a fresh tokenizer, which never builds a table.
  for (std::size_t start = 0, end = 0; (end = text.find(' ', start)) != std::string::npos;
       start = end + 1) {
    for (std::string& term : terms_of(text.substr(start, end - start), "en", true)) {
      expected.push_back(std::move(term));
    }
  }
  EXPECT_EQ(got, expected);
  // Asked after the long text, the query must still drop "the" and "and". "Häuser" loses only its
  // umlaut because English stemming leaves it as "hauser".
  EXPECT_EQ(long_run.query_terms("the installed books and the Häuser", "en"),
            (Terms{"instal", "book", "hauser"}));
}

TEST(WordTokens, GuessesTheLanguage) {
  struct Case {
    std::string_view text;
    std::string_view language;
  };
  const Case cases[] = {
      {"The index is kept in the same transaction as the passages.", "en"},
      {"Die Häuser werden aus Holz gebaut, und sie sind sehr alt.", "de"},
      {"Les maisons sont construites avec du bois et elles sont vieilles.", "fr"},
      {"Las casas están construidas con madera y son muy viejas.", "es"},
      {"As casas são construídas com madeira e são muito velhas.", "pt"},
      {"Rumah itu dibangun dari kayu dan sudah sangat tua.", "id"},
      {"Дома построены из дерева и они очень старые.", "ru"},
      {"我们使用数据库存储信息。", "zh"},
      {"データベースに情報を保存します。", "ja"},
      {"데이터베이스에 정보를 저장합니다.", "ko"},
      {"المنازل مبنية من الخشب", "ar"},
      {"घर लकड़ी से बने हैं", "hi"},
      {"xyzzy plugh", ""},
      {"", ""},
  };
  // "xyzzy plugh" has Latin letters but no stop word, so no language wins. The empty text has no
  // letters at all.
  for (const Case& c : cases) EXPECT_EQ(guess_language(c.text), c.language) << c.text;
}

TEST(WordTokens, IllFormedInputGivesWordsWithinTheInput) {
  // The input holds a cut two-byte character, two bytes that never occur in UTF-8, and a cut
  // three-byte tail. The UTF-16 conversion fails, so the tokenizer reads it through the UTF-8
  // UText instead.
  const std::string text =
      "ab\xC3\x28 cd\xFF\xFE"
      "ef \xE4\xB8";
  WordTokenizer words;
  words.tokenize(text, "en", false, [&](const WordToken& token) {
    EXPECT_LE(token.begin, token.end);
    EXPECT_LE(token.end, text.size());
    EXPECT_FALSE(token.term.empty());
    return true;
  });
}

}  // namespace
}  // namespace orvane::text
