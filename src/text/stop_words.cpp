// The stop-word lists of the Snowball project for the languages of the
// interface that Snowball covers (Hindi and Indonesian from the same
// project's contributed lists), case-folded, diacritics kept. They serve two
// jobs: words dropped from queries, and the evidence guess_language weighs
// for Latin-script text.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "text/word_tokens.h"

namespace orvane::text {
namespace {

using namespace std::string_view_literals;

// Each list is an array of string_view literals with static storage. Entries are lower-case and
// lookup compares bytes exactly, so callers must pass case-folded words: "the" matches English,
// "The" matches nothing.
constexpr std::string_view kEnglish[] = {
    "a"sv,    "about",  "above",  "after",    "again",      "against", "all",    "am",
    "an",     "and",    "any",    "are",      "as",         "at",      "be",     "because",
    "been",   "before", "being",  "below",    "between",    "both",    "but",    "by",
    "can",    "could",  "did",    "do",       "does",       "doing",   "down",   "during",
    "each",   "few",    "for",    "from",     "further",    "had",     "has",    "have",
    "having", "he",     "her",    "here",     "hers",       "herself", "him",    "himself",
    "his",    "how",    "i",      "if",       "in",         "into",    "is",     "it",
    "its",    "itself", "me",     "more",     "most",       "my",      "myself", "no",
    "nor",    "not",    "of",     "off",      "on",         "once",    "only",   "or",
    "other",  "ought",  "our",    "ours",     "ourselves",  "out",     "over",   "own",
    "same",   "she",    "should", "so",       "some",       "such",    "than",   "that",
    "the",    "their",  "theirs", "them",     "themselves", "then",    "there",  "these",
    "they",   "this",   "those",  "through",  "to",         "too",     "under",  "until",
    "up",     "very",   "was",    "we",       "were",       "what",    "when",   "where",
    "which",  "while",  "who",    "whom",     "why",        "will",    "with",   "would",
    "you",    "your",   "yours",  "yourself", "yourselves"};

// Spellings with ß and umlauts are kept as written, so "dass" and "daß" are separate entries. Each
// spelling is found only as itself, and nothing maps "fur" to "für".
constexpr std::string_view kGerman[] = {
    "aber"sv,  "alle",    "allem",   "allen",   "aller",   "alles",   "als",     "also",
    "am",      "an",      "ander",   "andere",  "anderem", "anderen", "anderer", "anderes",
    "auch",    "auf",     "aus",     "bei",     "bin",     "bis",     "bist",    "da",
    "damit",   "dann",    "das",     "dass",    "daß",     "dein",    "dem",     "den",
    "denn",    "der",     "des",     "dich",    "die",     "dies",    "diese",   "diesem",
    "diesen",  "dieser",  "dieses",  "dir",     "doch",    "dort",    "du",      "durch",
    "ein",     "eine",    "einem",   "einen",   "einer",   "eines",   "einig",   "einige",
    "er",      "es",      "etwas",   "euch",    "euer",    "für",     "gegen",   "gewesen",
    "hab",     "habe",    "haben",   "hat",     "hatte",   "hatten",  "hier",    "hin",
    "hinter",  "ich",     "ihm",     "ihn",     "ihnen",   "ihr",     "ihre",    "im",
    "in",      "indem",   "ins",     "ist",     "jede",    "jedem",   "jeden",   "jeder",
    "jedes",   "jene",    "jetzt",   "kann",    "kein",    "keine",   "können",  "könnte",
    "machen",  "man",     "manche",  "mein",    "meine",   "mich",    "mir",     "mit",
    "muss",    "musste",  "nach",    "nicht",   "nichts",  "noch",    "nun",     "nur",
    "ob",      "oder",    "ohne",    "sehr",    "sein",    "seine",   "sich",    "sie",
    "sind",    "so",      "solche",  "soll",    "sollte",  "sondern", "sonst",   "über",
    "um",      "und",     "uns",     "unser",   "unter",   "viel",    "vom",     "von",
    "vor",     "wann",    "war",     "waren",   "warum",   "was",     "weil",    "welche",
    "welchem", "welchen", "welcher", "welches", "wenn",    "wer",     "werde",   "werden",
    "wie",     "wieder",  "will",    "wir",     "wird",    "wo",      "wollen",  "wollte",
    "würde",   "würden",  "zu",      "zum",     "zur",     "zwar",    "zwischen"};

// Elided forms appear as bare single letters ("c", "d", "l" and so on). They match only when a
// word arrives as that lone letter.
constexpr std::string_view kFrench[] = {
    "au"sv,  "aux",   "avec",  "ce",     "ces",    "comme", "comment", "dans",  "de",   "des",
    "du",    "elle",  "en",    "est",    "et",     "eu",    "il",      "je",    "la",   "le",
    "les",   "leur",  "lui",   "ma",     "mais",   "me",    "même",    "mes",   "moi",  "mon",
    "ne",    "nos",   "notre", "nous",   "on",     "ou",    "où",      "par",   "pas",  "pour",
    "qu",    "que",   "quel",  "quelle", "qui",    "quoi",  "sa",      "se",    "ses",  "son",
    "sont",  "sur",   "ta",    "te",     "tes",    "toi",   "ton",     "tu",    "un",   "une",
    "vos",   "votre", "vous",  "c",      "d",      "j",     "l",       "m",     "n",    "s",
    "t",     "y",     "été",   "être",   "avoir",  "ai",    "as",      "avons", "avez", "ont",
    "était", "sont",  "suis",  "es",     "sommes", "êtes",  "cette",   "cet",   "si",   "sans",
    "aussi", "plus",  "très"};

// Accented and plain forms are separate entries ("que" and "qué", "como" and "cómo"), since
// diacritics are kept and matching is byte for byte.
constexpr std::string_view kSpanish[] = {
    "de"sv,    "la",     "que",    "el",   "en",    "y",      "a",       "los",   "del",
    "se",      "las",    "por",    "un",   "para",  "con",    "no",      "una",   "su",
    "al",      "lo",     "como",   "más",  "pero",  "sus",    "le",      "ya",    "o",
    "este",    "sí",     "porque", "esta", "entre", "cuando", "muy",     "sin",   "sobre",
    "también", "me",     "hasta",  "hay",  "donde", "quien",  "desde",   "todo",  "nos",
    "durante", "todos",  "uno",    "les",  "ni",    "contra", "otros",   "ese",   "eso",
    "ante",    "ellos",  "e",      "esto", "mí",    "antes",  "algunos", "qué",   "unos",
    "yo",      "otro",   "otras",  "otra", "él",    "tanto",  "esa",     "estos", "mucho",
    "quienes", "nada",   "muchos", "cual", "poco",  "ella",   "estar",   "estas", "es",
    "son",     "ser",    "fue",    "era",  "está",  "están",  "cómo",    "cuál",  "dónde",
    "tiene",   "tienen", "puede",  "hace", "hacer"};

// Many of these words also occur in the Spanish or French lists. Such a word collects several
// language bits, which is why a lookup returns a mask rather than one language.
constexpr std::string_view kPortuguese[] = {
    "de"sv,   "a",     "o",       "que",    "e",     "do",     "da",    "em",    "um",    "para",
    "com",    "não",   "uma",     "os",     "no",    "se",     "na",    "por",   "mais",  "as",
    "dos",    "como",  "mas",     "ao",     "ele",   "das",    "à",     "seu",   "sua",   "ou",
    "quando", "muito", "nos",     "já",     "eu",    "também", "só",    "pelo",  "pela",  "até",
    "isso",   "ela",   "entre",   "depois", "sem",   "mesmo",  "aos",   "seus",  "quem",  "nas",
    "me",     "esse",  "eles",    "você",   "essa",  "num",    "nem",   "suas",  "meu",   "às",
    "minha",  "numa",  "pelos",   "elas",   "qual",  "nós",    "lhe",   "deles", "essas", "esses",
    "pelas",  "este",  "dele",    "tu",     "te",    "vocês",  "vos",   "lhes",  "meus",  "minhas",
    "é",      "são",   "ser",     "foi",    "era",   "está",   "estão", "tem",   "têm",   "como",
    "onde",   "qual",  "por que", "pode",   "fazer", "faz"};

// These words are plain ASCII, so in the merged table they sort among the English and other
// Latin-script words by byte value.
constexpr std::string_view kIndonesian[] = {
    "ada"sv,   "adalah",    "agar",    "akan",    "aku",    "anda",     "apa",      "apakah",
    "atau",    "bagaimana", "bagi",    "bahwa",   "banyak", "beberapa", "begitu",   "belum",
    "berapa",  "bisa",      "boleh",   "dalam",   "dan",    "dapat",    "dari",     "daripada",
    "dengan",  "di",        "dia",     "hal",     "hanya",  "harus",    "ia",       "ini",
    "itu",     "jadi",      "jika",    "juga",    "kalau",  "kami",     "kamu",     "karena",
    "ke",      "kepada",    "ketika",  "kita",    "lagi",   "lain",     "lebih",    "mana",
    "masih",   "maka",      "mengapa", "mereka",  "namun",  "oleh",     "pada",     "para",
    "saja",    "sama",      "saya",    "sebagai", "sebuah", "sedang",   "sehingga", "sejak",
    "seperti", "serta",     "setelah", "siapa",   "sudah",  "tapi",     "tentang",  "tetapi",
    "untuk",   "yang"};

// Entries are UTF-8. In byte order each of them sorts after every word that begins with an ASCII
// letter.
constexpr std::string_view kRussian[] = {
    "и"sv,    "в",     "во",      "не",     "что",     "он",      "на",     "я",     "с",
    "со",     "как",   "а",       "то",     "все",     "она",     "так",    "его",   "но",
    "да",     "ты",    "к",       "у",      "же",      "вы",      "за",     "бы",    "по",
    "только", "ее",    "мне",     "было",   "вот",     "от",      "меня",   "еще",   "нет",
    "о",      "из",    "ему",     "теперь", "когда",   "даже",    "ну",     "вдруг", "ли",
    "если",   "уже",   "или",     "ни",     "быть",    "был",     "него",   "до",    "вас",
    "нибудь", "опять", "уж",      "вам",    "ведь",    "там",     "потом",  "себя",  "ничего",
    "ей",     "может", "они",     "тут",    "где",     "есть",    "надо",   "ней",   "для",
    "мы",     "тебя",  "их",      "чем",    "была",    "сам",     "чтоб",   "без",   "будто",
    "чего",   "раз",   "тоже",    "себе",   "под",     "будет",   "ж",      "тогда", "кто",
    "этот",   "того",  "потому",  "этого",  "какой",   "совсем",  "ним",    "здесь", "этом",
    "один",   "почти", "мой",     "тем",    "чтобы",   "нее",     "сейчас", "были",  "куда",
    "зачем",  "всех",  "никогда", "можно",  "при",     "наконец", "два",    "об",    "другой",
    "хоть",   "после", "над",     "больше", "тот",     "через",   "эти",    "нас",   "про",
    "всего",  "них",   "какая",   "много",  "разве",   "три",     "эту",    "моя",   "впрочем",
    "хорошо", "свою",  "этой",    "перед",  "иногда",  "лучше",   "чуть",   "том",   "нельзя",
    "такой",  "им",    "более",   "всегда", "конечно", "всю",     "между",  "это",   "как",
    "почему"};

// Each word matches only as written here, marks included. "و" is an entry of its own and matches
// only when it stands apart as a word.
constexpr std::string_view kArabic[] = {
    "في"sv,  "من",  "على", "إلى", "عن",    "مع", "هذا", "هذه",  "ذلك", "تلك", "التي", "الذي",
    "الذين", "هو",  "هي",  "هم",  "أن",    "إن", "كان", "كانت", "لا",  "لم",  "لن",   "ما",
    "ماذا",  "متى", "أين", "كيف", "لماذا", "هل", "أو",  "ثم",   "قد",  "كل",  "بعض",  "بين",
    "عند",   "بعد", "قبل", "حتى", "إذا",   "أي", "و",   "يا",   "نحن", "أنت", "أنا",  "لكن"};

// These entries are compared byte for byte as well, so a word must carry the same vowel signs and
// nasal marks as the entry to match.
constexpr std::string_view kHindi[] = {
    "का"sv, "की",  "के",  "है",   "हैं",   "में",  "और",   "से",    "को",  "पर",   "यह",  "वह",
    "ये",    "वे",   "था", "थी",  "थे",   "हो", "होता", "होती", "होते", "कि",   "जो",  "तो",
    "भी",   "ने",   "एक", "इस",  "उस",  "इसे", "उसे",   "क्या",  "कैसे",  "क्यों",  "कहाँ", "कब",
    "कौन",  "नहीं", "या", "लिए", "साथ", "तक", "जब",   "तब",   "कर",  "करना", "करते", "गया"};

// Pairs a language code with a span that views one of the arrays above. The arrays live for the
// whole program, so the span never dangles.
struct StopList {
  std::string_view language;
  std::span<const std::string_view> words;
};

// A list's position decides its bit: entry l owns 1u << l, so English is 1, German 2, French 4,
// Spanish 8, Portuguese 16, and so on up to Hindi at 256. Reordering the entries changes every
// bit, and the 32-bit mask leaves room for at most 32 lists.
constexpr std::array<StopList, 9> kLists = {{{"en", kEnglish},
                                             {"de", kGerman},
                                             {"fr", kFrench},
                                             {"es", kSpanish},
                                             {"pt", kPortuguese},
                                             {"id", kIndonesian},
                                             {"ru", kRussian},
                                             {"ar", kArabic},
                                             {"hi", kHindi}}};

// Every list's words in one table sorted at compile time, each with its
// list's bit: a lookup is one binary search, whichever the language (the
// tokenizer asks for every word of a question, guess_language for every word
// of its sample in six languages).
struct TaggedWord {
  std::string_view word;
  // Bits of the lists the entry came from. Each entry starts with exactly one bit; a word found in
  // several lists becomes several entries with different bits.
  std::uint32_t languages = 0;
};

// Total entry count over every list, computed at compile time so the merged table can be a
// fixed-size std::array.
constexpr std::size_t kTaggedWords = [] {
  std::size_t count = 0;
  for (const StopList& stop : kLists) count += stop.words.size();
  return count;
}();

// Copies every list's words into one array, tags each with its list's bit, then sorts by word.
// Equal words from different lists, and a word listed twice in one list, end up next to each
// other.
constexpr std::array<TaggedWord, kTaggedWords> kTagged = [] {
  std::array<TaggedWord, kTaggedWords> out{};
  std::size_t at = 0;
  for (std::size_t l = 0; l < kLists.size(); ++l) {
    for (const std::string_view word : kLists[l].words) out[at++] = {word, 1u << l};
  }
  // The sort uses string_view's byte comparison. equal_range below must use the same ordering or
  // lookups would miss.
  std::ranges::sort(out, {}, &TaggedWord::word);
  return out;
}();

}  // namespace

// Intersects the word's language mask with the requested language's bit; an unknown language code
// gives bit 0, so every word then answers false. Example: "de" is in the French, Spanish and
// Portuguese lists, mask 4|8|16 = 28. is_stop_word("es", "de") tests 28 & 8 and is true, while
// is_stop_word("en", "de") tests 28 & 1 and is false.
bool is_stop_word(std::string_view language, std::string_view word) {
  return (stop_word_languages(word) & stop_word_language_bit(language)) != 0;
}

// A linear scan with exact comparison, so "EN" or "en-GB" find no list and return 0.
std::uint32_t stop_word_language_bit(std::string_view language) {
  for (std::size_t l = 0; l < kLists.size(); ++l) {
    if (kLists[l].language == language) return 1u << l;
  }
  return 0;
}

// Binary search for the run of entries equal to the word, OR-ing their bits together. A word in no
// list yields 0.
std::uint32_t stop_word_languages(std::string_view word) {
  std::uint32_t languages = 0;
  for (const TaggedWord& tagged : std::ranges::equal_range(kTagged, word, {}, &TaggedWord::word)) {
    languages |= tagged.languages;
  }
  return languages;
}

}  // namespace orvane::text
