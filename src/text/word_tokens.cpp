#include "text/word_tokens.h"

#include <libstemmer.h>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "text/unicode.h"

namespace orvane::text {
namespace {

// Snowball's stemmers among the interface languages (ISO 639-1 codes, which
// libstemmer accepts as names). Chinese, Japanese and Korean have none: their
// words do not inflect the way the algorithms expect.
constexpr std::array<std::string_view, 9> kStemmed = {"ar", "de", "en", "es", "fr",
                                                      "hi", "id", "pt", "ru"};

struct UTextCloser {
  void operator()(UText* text) const { utext_close(text); }
};

bool is_folded_script(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(c, &status);
  return U_SUCCESS(status) &&
         (script == USCRIPT_LATIN || script == USCRIPT_GREEK || script == USCRIPT_CYRILLIC);
}

// Removes the non-spacing marks that follow a Latin, Greek or Cyrillic
// letter. Marks elsewhere carry meaning (Japanese voicing marks, Devanagari
// vowel signs) and stay.
icu::UnicodeString without_diacritics(const icu::UnicodeString& word, const icu::Normalizer2& nfd,
                                      const icu::Normalizer2& nfc) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString split = nfd.normalize(word, status);
  if (U_FAILURE(status)) return word;
  icu::UnicodeString kept;
  bool after_folded_letter = false;
  for (int32_t i = 0; i < split.length();) {
    const UChar32 c = split.char32At(i);
    i += U16_LENGTH(c);
    if (u_charType(c) == U_NON_SPACING_MARK) {
      if (!after_folded_letter) kept.append(c);
      continue;
    }
    after_folded_letter = is_folded_script(c);
    kept.append(c);
  }
  const icu::UnicodeString joined = nfc.normalize(kept, status);
  return U_SUCCESS(status) ? joined : word;
}

}  // namespace

struct WordTokenizer::State {
  // Member types: a field of a file-local type draws GCC's linkage warning
  // when this file is compiled inside a unity batch.
  struct StemmerDeleter {
    void operator()(sb_stemmer* stemmer) const { sb_stemmer_delete(stemmer); }
  };
  using StemmerPtr = std::unique_ptr<sb_stemmer, StemmerDeleter>;
  // What a word of the input becomes, remembered: folding and stemming are
  // most of a tokenizer's time, and a text repeats its words (the hundred
  // commonest make about half of an English text). A slot per hash value,
  // the latest word in it: a lookup is one hash and one comparison, and the
  // strings keep their buffers, so a warm tokenizer allocates nothing.
  // Whether the word is a stop word is worked out only when asked (queries):
  // the index keeps every word.
  enum class Stop : std::uint8_t { kUnknown, kNo, kYes };
  struct Known {
    bool used = false;
    Stop stop = Stop::kUnknown;
    std::string word;
    std::string term;  // empty: no token
  };
  // A document's vocabulary runs to tens of thousands of words: at 8,192
  // slots one word in ten of a mixed folder of manuals missed, at 32,768
  // one in eighteen. The table (about 2 MB) is made only once a tokenizer
  // has met more words than a question has, so a search's tokenizer never
  // pays for it.
  static constexpr std::size_t kKnownSlots = 1 << 15;
  static constexpr std::size_t kWordsBeforeTable = 512;
  // Longer words (rare, and some inputs are one "word" of megabytes) are
  // not remembered, so the table's buffers stay small.
  static constexpr std::size_t kLongestKnownWord = 64;

  std::unique_ptr<icu::BreakIterator> words;
  const icu::Normalizer2* fold = nullptr;  // NFKC with case folding
  const icu::Normalizer2* nfd = nullptr;
  const icu::Normalizer2* nfc = nullptr;
  std::map<std::string, StemmerPtr, std::less<>> stemmers;
  std::string folded;
  std::string term;
  std::vector<Known> known;
  std::size_t words_met = 0;
  Known unremembered;          // a word not in the table, kept until the next one
  std::string known_language;  // the language `known` holds words of
  std::vector<UChar> utf16;    // the input, for the break iterator

  void forget_known() {
    for (Known& slot : known) slot.used = false;
  }

  Known& slot_for(std::string_view word) {
    if (known.empty() && ++words_met > kWordsBeforeTable) known.resize(kKnownSlots);
    if (known.empty() || word.size() > kLongestKnownWord) return unremembered;
    return known[std::hash<std::string_view>{}(word) & (kKnownSlots - 1)];
  }

  // What `word` becomes in `language` (stemmed by `stem`), from memory or
  // worked out and remembered.
  Known& word_in(std::string_view word, sb_stemmer* stem) {
    Known& slot = slot_for(word);
    if (slot.used && slot.word == word) return slot;
    const bool remembered = &slot != &unremembered;
    slot.used = remembered;
    slot.word.assign(remembered ? word : std::string_view());
    slot.term.clear();
    slot.stop = Stop::kUnknown;
    if (fold_word(word)) {
      finish_term(stem);
      slot.term.assign(term);
    }
    return slot;
  }

  bool is_stop(Known& slot, std::string_view word, std::string_view language) {
    if (slot.stop == Stop::kUnknown) {
      // The lists hold folded words; `folded` is this word's only while the
      // slot was just filled, so it is folded again here.
      slot.stop = fold_word(word) && is_stop_word(language, folded) ? Stop::kYes : Stop::kNo;
    }
    return slot.stop == Stop::kYes;
  }

  sb_stemmer* stemmer(std::string_view language) {
    if (!has_stemmer(language)) return nullptr;
    auto found = stemmers.find(language);
    if (found == stemmers.end()) {
      const std::string name(language);
      found = stemmers.emplace(name, StemmerPtr(sb_stemmer_new(name.c_str(), "UTF_8"))).first;
    }
    return found->second.get();
  }

  // The folded word into `folded`; false when folding fails or leaves nothing.
  bool fold_word(std::string_view word) {
    folded.clear();
    if (is_ascii(word)) {
      // Most words of most documents: lower-cased in place, no allocation
      // once the buffer has grown.
      folded.assign(word);
      for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      return !folded.empty();
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(word.data(), static_cast<int32_t>(word.size())));
    const icu::UnicodeString result = fold->normalize(source, status);
    if (U_FAILURE(status)) return false;
    result.toUTF8String(folded);
    return !folded.empty();
  }

  // Stems `folded` into `term` and removes its diacritics.
  void finish_term(sb_stemmer* stem) {
    std::string_view stemmed = folded;
    if (stem != nullptr) {
      const sb_symbol* out = sb_stemmer_stem(
          stem, reinterpret_cast<const sb_symbol*>(folded.data()), static_cast<int>(folded.size()));
      // A null result is libstemmer out of memory; the unstemmed word serves.
      if (out != nullptr) {
        stemmed = std::string_view(reinterpret_cast<const char*>(out),
                                   static_cast<std::size_t>(sb_stemmer_length(stem)));
      }
    }
    term.clear();
    if (is_ascii(stemmed)) {
      term.assign(stemmed);
      return;
    }
    const icu::UnicodeString word = icu::UnicodeString::fromUTF8(
        icu::StringPiece(stemmed.data(), static_cast<int32_t>(stemmed.size())));
    without_diacritics(word, *nfd, *nfc).toUTF8String(term);
  }
};

WordTokenizer::WordTokenizer() : state_(std::make_unique<State>()) {
  UErrorCode status = U_ZERO_ERROR;
  state_->words.reset(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) state_->words.reset();
  status = U_ZERO_ERROR;
  state_->fold = icu::Normalizer2::getNFKCCasefoldInstance(status);
  state_->nfd = icu::Normalizer2::getNFDInstance(status);
  state_->nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) state_->fold = state_->nfd = state_->nfc = nullptr;
}

WordTokenizer::~WordTokenizer() = default;

void WordTokenizer::tokenize(std::string_view text, std::string_view language, bool drop_stop_words,
                             const std::function<bool(const WordToken&)>& emit) {
  State& s = *state_;
  // ICU's data missing: no words rather than a crash; the index is then
  // empty and the classic ranking's answers are what the learner gets.
  if (!s.words || s.fold == nullptr || text.empty()) return;
  // Well-formed text goes to ICU as UTF-16, which its iterator reads
  // directly; through a UTF-8 UText every character passes through the text
  // provider (a fifth of the iterator's time). The boundaries then come in
  // UTF-16 units and are turned back into byte offsets as the walk goes.
  // Ill-formed text keeps the UTF-8 UText, whose replacement rules give its
  // words' offsets.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, UTextCloser> source;
  bool in_utf16 = false;
  if (text.size() <= static_cast<std::size_t>(INT32_MAX)) {
    s.utf16.resize(text.size());
    int32_t units = 0;
    u_strFromUTF8(s.utf16.data(), static_cast<int32_t>(s.utf16.size()), &units, text.data(),
                  static_cast<int32_t>(text.size()), &status);
    if (U_SUCCESS(status)) {
      source.reset(utext_openUChars(nullptr, s.utf16.data(), units, &status));
      in_utf16 = U_SUCCESS(status);
    }
  }
  if (!in_utf16) {
    status = U_ZERO_ERROR;
    source.reset(utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
  }
  if (U_FAILURE(status)) return;
  s.words->setText(source.get(), status);
  if (U_FAILURE(status)) return;
  // As many UTF-16 units as bytes: every character is ASCII and the offsets
  // are the same.
  const bool mapped =
      in_utf16 && utext_nativeLength(source.get()) != static_cast<int64_t>(text.size());
  std::size_t unit = 0;
  std::size_t byte = 0;
  auto byte_offset = [&](int32_t boundary) -> std::size_t {
    const auto target = static_cast<std::size_t>(boundary);
    if (!mapped) return target;
    while (unit < target && byte < text.size()) {
      const auto lead = static_cast<unsigned char>(text[byte]);
      const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      byte += length;
      unit += length == 4 ? 2 : 1;
    }
    return byte;
  };
  sb_stemmer* stem = s.stemmer(language);
  if (s.known_language != language) {
    s.forget_known();
    s.known_language.assign(language);
  }

  int32_t begin = s.words->first();
  for (int32_t end = s.words->next(); end != icu::BreakIterator::DONE;
       begin = end, end = s.words->next()) {
    // Rule status below UBRK_WORD_NONE_LIMIT: spaces and punctuation.
    if (s.words->getRuleStatus() < UBRK_WORD_NONE_LIMIT) continue;
    const std::size_t from = byte_offset(begin);
    const std::size_t to = std::min(byte_offset(end), text.size());
    if (from >= to) continue;
    const std::string_view spelled = text.substr(from, to - from);
    State::Known& word = s.word_in(spelled, stem);
    if (word.term.empty() || (drop_stop_words && s.is_stop(word, spelled, language))) continue;
    if (!emit(WordToken{word.term, from, to})) break;
  }
}

std::vector<std::string> WordTokenizer::query_terms(std::string_view text,
                                                    std::string_view language) {
  std::vector<std::string> terms;
  auto collect = [&](const WordToken& token) {
    if (std::ranges::find(terms, token.term) == terms.end()) terms.emplace_back(token.term);
    return true;
  };
  tokenize(text, language, true, collect);
  // A question of stop words alone ("what is it about?") still searches
  // with them rather than with nothing.
  if (terms.empty()) tokenize(text, language, false, collect);
  return terms;
}

bool has_stemmer(std::string_view language) {
  return std::ranges::find(kStemmed, language) != kStemmed.end();
}

std::string guess_language(std::string_view text) {
  constexpr std::size_t kMostBytes = 16 * 1024;
  if (text.size() > kMostBytes) {
    std::size_t cut = kMostBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut);
  }

  std::size_t han = 0, kana = 0, hangul = 0, arabic = 0, devanagari = 0, cyrillic = 0, latin = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::int32_t c = next_code_point(text, i);
    if (c < 0x80) {
      if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ++latin;
      continue;
    }
    UErrorCode status = U_ZERO_ERROR;
    switch (uscript_getScript(c, &status)) {
      case USCRIPT_HAN:
        ++han;
        break;
      case USCRIPT_HIRAGANA:
      case USCRIPT_KATAKANA:
        ++kana;
        break;
      case USCRIPT_HANGUL:
        ++hangul;
        break;
      case USCRIPT_ARABIC:
        ++arabic;
        break;
      case USCRIPT_DEVANAGARI:
        ++devanagari;
        break;
      case USCRIPT_CYRILLIC:
        ++cyrillic;
        break;
      case USCRIPT_LATIN:
        ++latin;
        break;
      default:
        break;
    }
  }
  const std::size_t cjk = han + kana + hangul;
  const std::size_t most = std::max({cjk, arabic, devanagari, cyrillic, latin});
  if (most == 0) return {};
  if (most == cjk) {
    // Japanese writes kana between its kanji; Chinese has none.
    if (hangul * 2 > cjk) return "ko";
    return kana * 10 >= cjk ? "ja" : "zh";
  }
  if (most == arabic) return "ar";
  if (most == devanagari) return "hi";
  if (most == cyrillic) return "ru";

  // Latin script: the language whose stop words the text uses most.
  constexpr std::array<std::string_view, 6> kLatin = {"en", "de", "fr", "es", "pt", "id"};
  std::array<std::size_t, kLatin.size()> hits{};
  std::array<std::uint32_t, kLatin.size()> bits{};
  for (std::size_t l = 0; l < kLatin.size(); ++l) bits[l] = stop_word_language_bit(kLatin[l]);
  // One case mapper for the sample: opening one per word cost more than
  // looking the words up.
  LowerCaser lower;
  std::size_t start = std::string_view::npos;
  auto weigh = [&](std::size_t end) {
    const std::uint32_t languages =
        stop_word_languages(lower.lower(text.substr(start, end - start)));
    for (std::size_t l = 0; l < kLatin.size(); ++l) hits[l] += (languages & bits[l]) != 0;
    start = std::string_view::npos;
  };
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const bool letter = i < text.size() && (static_cast<unsigned char>(text[i]) >= 0x80 ||
                                            ((text[i] | 0x20) >= 'a' && (text[i] | 0x20) <= 'z'));
    if (letter && start == std::string_view::npos) start = i;
    if (!letter && start != std::string_view::npos) weigh(i);
  }
  const auto best = std::ranges::max_element(hits);
  const std::size_t top = *best;
  if (top == 0) return {};
  // A tie between languages (a short text of words they share) tells nothing.
  if (std::ranges::count(hits, top) > 1) return {};
  return std::string(kLatin[static_cast<std::size_t>(best - hits.begin())]);
}

}  // namespace orvane::text
