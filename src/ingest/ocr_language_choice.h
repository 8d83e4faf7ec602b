// Which languages scanned pages are recognised in: the learner's own choice
// when there is one, else the interface language (English is always added
// by ocr_languages()). The interface languages and their Tesseract data are
// one table here; the page lists it in its settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/sqlite.h"
#include "record.h"
#include "result.h"

namespace orvane::ingest {

// The interface language the page last reported ("de"), for the default.
inline constexpr std::string_view kInterfaceLanguageSetting = "interface_language";

// The Tesseract code of an interface language ("de" gives "deu"); none for
// a language that is not one of the interface's.
std::optional<std::string_view> tesseract_code_for_locale(std::string_view locale);

// The codes of the setting's text ("deu+fra", also split at commas and
// spaces), in order, each once.
std::vector<std::string> split_language_setting(std::string_view setting);

struct OcrLanguageOption {
  std::string locale;  // the interface language ("de")
  std::string code;    // its Tesseract data ("deu")
  bool installed = false;

  static constexpr std::string_view record_name = "OcrLanguageOption";
  static constexpr auto fields = std::tuple{field("locale", &OcrLanguageOption::locale),
                                            field("code", &OcrLanguageOption::code),
                                            field("installed", &OcrLanguageOption::installed)};
};

struct OcrLanguageSettings {
  std::vector<std::string> languages;  // what pages are read in now, English first
  bool chosen = false;                 // false: the default (interface language and English)
  std::vector<OcrLanguageOption> options;

  static constexpr std::string_view record_name = "OcrLanguageSettings";
  static constexpr auto fields = std::tuple{field("languages", &OcrLanguageSettings::languages),
                                            field("chosen", &OcrLanguageSettings::chosen),
                                            field("options", &OcrLanguageSettings::options)};
};

// The languages besides English that pages are read in, from the settings.
Result<std::vector<std::string>> wanted_ocr_languages(library::Database& db);

Result<OcrLanguageSettings> load_ocr_language_settings(library::Database& db);

// Stores the learner's choice of codes from the table (English may be named
// or not: it is always read); an empty list returns to the default. A code
// not in the table, or whose data is not installed, is refused with a text
// saying why.
Result<void> choose_ocr_languages(library::Database& db, const std::vector<std::string>& codes);

// Stores the interface language for the default; a locale not in the table
// is ignored.
Result<void> note_interface_language(library::Database& db, std::string_view locale);

}  // namespace orvane::ingest
