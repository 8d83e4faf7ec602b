/*
 * Maps the interface's languages to Tesseract data codes and keeps two settings, the learner's
 * chosen recognition languages and the last reported interface language. wanted_ocr_languages
 * reads the chosen setting first and falls back to the interface language, and
 * load_ocr_language_settings builds on it. choose_ocr_languages checks codes against the table
 * and, through ocr_languages, against the installed data before it writes anything. English is
 * never stored in a choice unless it is the only language chosen.
 */
#include "ingest/ocr_language_choice.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

#include "ingest/page_recognition.h"
#include "library/database.h"

namespace orvane::ingest {
namespace {

// The interface's twelve languages and the Tesseract data that reads each.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kLanguages{{
    {"en", "eng"},
    {"ar", "ara"},
    {"de", "deu"},
    {"es", "spa"},
    {"fr", "fra"},
    {"hi", "hin"},
    {"id", "ind"},
    {"ja", "jpn"},
    {"ko", "kor"},
    {"pt", "por"},
    {"ru", "rus"},
    {"zh", "chi_sim"},
}};

// Matches the Tesseract column, not the locale: "deu" passes and "de" is refused.
bool in_table(std::string_view code) {
  return std::ranges::any_of(kLanguages, [&](const auto& row) { return row.second == code; });
}

}  // namespace

std::optional<std::string_view> tesseract_code_for_locale(std::string_view locale) {
  for (const auto& [interface_locale, code] : kLanguages) {
    if (interface_locale == locale) return code;
  }
  return std::nullopt;
}

// A run of separators gives empty pieces, which are skipped, and a repeated code keeps its first
// place: "deu++fra deu" gives {"deu", "fra"}. A trailing separator empties the view and ends the
// loop.
std::vector<std::string> split_language_setting(std::string_view setting) {
  std::vector<std::string> codes;
  while (!setting.empty()) {
    const auto cut = setting.find_first_of("+, ");
    std::string code(setting.substr(0, cut));
    if (!code.empty() && std::ranges::find(codes, code) == codes.end()) {
      codes.push_back(std::move(code));
    }
    if (cut == std::string_view::npos) break;
    setting.remove_prefix(cut + 1);
  }
  return codes;
}

// A stored choice counts only if it splits into at least one code, so an empty stored string means
// the default. A stored "eng" yields {"eng"}. With no usable choice, an unknown or absent
// interface locale yields an empty list.
Result<std::vector<std::string>> wanted_ocr_languages(library::Database& db) {
  auto chosen = library::read_setting(db, kOcrLanguagesSetting);
  if (!chosen) return fail(chosen.error());
  if (*chosen && !split_language_setting(**chosen).empty()) {
    return split_language_setting(**chosen);
  }
  auto locale = library::read_setting(db, kInterfaceLanguageSetting);
  if (!locale) return fail(locale.error());
  std::vector<std::string> wanted;
  if (*locale) {
    if (auto code = tesseract_code_for_locale(**locale)) wanted.emplace_back(*code);
  }
  return wanted;
}

Result<OcrLanguageSettings> load_ocr_language_settings(library::Database& db) {
  auto chosen = library::read_setting(db, kOcrLanguagesSetting);
  if (!chosen) return fail(chosen.error());
  auto wanted = wanted_ocr_languages(db);
  if (!wanted) return fail(wanted.error());
  OcrLanguageSettings out;
  // Uses the same test as wanted_ocr_languages, so "chosen" is false exactly when the list came
  // from the interface language.
  out.chosen = *chosen && !split_language_setting(**chosen).empty();
  // English leads, and a wanted "eng" is deduplicated against it: wanted {"eng", "fra"} gives
  // {"eng", "fra"}.
  out.languages.emplace_back("eng");
  for (auto& code : *wanted) {
    if (std::ranges::find(out.languages, code) == out.languages.end()) {
      out.languages.push_back(std::move(code));
    }
  }
  const auto tessdata = tessdata_folder();
  // Options follow the table's order whatever is installed; installed only reflects whether the
  // .traineddata file exists now.
  for (const auto& [locale, code] : kLanguages) {
    out.options.push_back(
        {std::string(locale), std::string(code),
         std::filesystem::exists(tessdata / (std::string(code) + ".traineddata"))});
  }
  return out;
}

Result<void> choose_ocr_languages(library::Database& db, const std::vector<std::string>& codes) {
  std::string setting;
  for (const std::string& code : codes) {
    // The whole list is checked before anything is written, so one unknown code refuses the list
    // and leaves the old setting in place.
    if (!in_table(code)) return fail("\"" + code + "\" is not a text recognition language.");
    // English is left out of the stored text: {"eng", "fra"} is stored as "fra".
    if (code == "eng") continue;
    if (!setting.empty()) setting += '+';
    setting += code;
  }
  // Refused before it is stored: a choice whose data is missing would fail
  // every page later, far from where it was made.
  auto usable = ocr_languages(split_language_setting(setting), tessdata_folder());
  if (!usable) return fail(usable.error());
  // English alone is a choice of its own, kept apart from "no choice".
  if (setting.empty() && !codes.empty()) setting = "eng";
  return library::write_setting(db, kOcrLanguagesSetting, setting);
}

Result<void> note_interface_language(library::Database& db, std::string_view locale) {
  if (!tesseract_code_for_locale(locale)) return {};
  return library::write_setting(db, kInterfaceLanguageSetting, locale);
}

}  // namespace orvane::ingest
