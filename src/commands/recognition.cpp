// The languages scanned pages are recognised in: the settings' list and the
// learner's choice, and the interface language the page reports for the
// default.
#include "commands/table.h"
#include "ingest/ocr_language_choice.h"
#include "library/database.h"

namespace orvane::commands {
namespace {

struct LanguagesArgs {
  // The learner's chosen recognition languages, handed unchanged to choose_ocr_languages.
  std::vector<std::string> languages;
  static constexpr auto fields = std::tuple{arg("languages", &LanguagesArgs::languages)};
};

struct LocaleArgs {
  std::string locale;
  static constexpr auto fields = std::tuple{arg("locale", &LocaleArgs::locale)};
};

Result<Reply> get_ocr_languages(CommandContext& context, const NoArgs&) {
  return with_library(
      context, [&](const std::filesystem::path& directory) -> Result<ingest::OcrLanguageSettings> {
        // Opens the library database and answers its stored recognition-language settings; a
        // failure to open becomes the command's error.
        auto db = library::open_library_database(directory);
        if (!db) return fail(db.error());
        return ingest::load_ocr_language_settings(*db);
      });
}

Result<Reply> set_ocr_languages(CommandContext& context, const LanguagesArgs& args) {
  return with_library(
      context, [&](const std::filesystem::path& directory) -> Result<ingest::OcrLanguageSettings> {
        auto db = library::open_library_database(directory);
        if (!db) return fail(db.error());
        // A rejected choice answers its error and nothing is reloaded; otherwise the settings are
        // read back from the database, so the answer shows what was stored rather than echoing the
        // arguments.
        auto chosen = ingest::choose_ocr_languages(*db, args.languages);
        if (!chosen) return fail(chosen.error());
        return ingest::load_ocr_language_settings(*db);
      });
}

Result<Reply> set_interface_language(CommandContext& context, const LocaleArgs& args) {
  return with_library(context, [&](const std::filesystem::path& directory) -> Result<bool> {
    auto db = library::open_library_database(directory);
    if (!db) return fail(db.error());
    // Records the locale the page reports, which serves the default recognition language; the
    // answer is simply true once it is noted.
    auto noted = ingest::note_interface_language(*db, args.locale);
    if (!noted) return fail(noted.error());
    return true;
  });
}

}  // namespace

std::vector<Command> recognition_commands() {
  // Registers the three commands with their generated result types; set_interface_language answers
  // a TypeScript boolean.
  return {
      row<get_ocr_languages>("get_ocr_languages", "R.OcrLanguageSettings"),
      row<set_ocr_languages>("set_ocr_languages", "R.OcrLanguageSettings"),
      row<set_interface_language>("set_interface_language", "boolean"),
  };
}

}  // namespace orvane::commands
