#include "ai/preferences.h"

#include <string>

#include "ai/catalogue.h"
#include "library/database.h"
#include "text/unicode.h"

namespace orvane::ai {

Result<AiPreferences> load_ai_preferences(const std::filesystem::path& directory) {
  auto db = library::open_library_database(directory);
  if (!db) return fail(db.error());
  auto provider = library::read_setting(*db, kProviderSetting);
  if (!provider) return fail(provider.error());
  auto model = library::read_setting(*db, kModelSetting);
  if (!model) return fail(model.error());
  AiPreferences preferences;
  preferences.provider = *provider && !text::trim(**provider).empty()
                             ? std::move(**provider)
                             : std::string(kLocalRetrieval);
  preferences.model = model->value_or("");
  return preferences;
}

Result<AiPreferences> save_ai_preferences(const std::filesystem::path& directory,
                                          std::string_view provider, std::string_view model) {
  auto db = library::open_library_database(directory);
  if (!db) return fail(db.error());
  std::string id = text::ascii_lower(text::trim(provider));
  if (!is_service(id)) id = kLocalRetrieval;
  AiPreferences stored{.provider = std::move(id), .model = std::string(text::trim(model))};
  if (auto written = library::write_setting(*db, kProviderSetting, stored.provider); !written) {
    return fail(written.error());
  }
  if (auto written = library::write_setting(*db, kModelSetting, stored.model); !written) {
    return fail(written.error());
  }
  return stored;
}

}  // namespace orvane::ai
