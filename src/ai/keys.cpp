#include "ai/keys.h"

#include <optional>
#include <system_error>
#include <vector>

#include "ai/catalogue.h"
#include "platform/files.h"
#include "platform/read_file.h"
#include "text/unicode.h"

namespace orvane::ai {
namespace {

constexpr std::string_view kKeychain = "os_keychain";
constexpr std::string_view kLegacyFile = "legacy_file";
constexpr std::string_view kNoStorage = "none";
constexpr std::string_view kLocalRuntime = "local_runtime";
constexpr std::string_view kUnavailable = "unavailable";

// The provider id comes from the page, and the legacy file name is built
// from it: only ids that are one plain file name of the kind the earlier
// layout wrote ("openai", "anthropic", ...) may name a file, so no id can
// reach, read or delete a file outside the library directory.
bool names_a_legacy_file(std::string_view id) {
  if (id.empty()) return false;
  for (const char c : id) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

std::optional<std::filesystem::path> legacy_key_file(const std::filesystem::path& directory,
                                                     std::string_view id) {
  if (!names_a_legacy_file(id)) return std::nullopt;
  return directory / (std::string(id) + ".key");
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
  auto bytes = platform::read_file(path);
  if (!bytes) return fail(std::move(bytes.error()));
  if (!text::is_valid_utf8(*bytes)) {
    return fail("The key file " + path.filename().string() + " is not UTF-8 text.");
  }
  return bytes;
}

// A stored entry that is not blank; nullopt when there is none. A store that
// cannot be read is an error, never an absent key: the learner would set a
// key that is there, and that write would fail the same way.
Result<std::optional<std::string>> stored_key(platform::CredentialStore& credentials,
                                              std::string_view id) {
  auto entry = credentials.read(platform::kCredentialService, provider_account(id));
  if (!entry) return fail(std::move(entry.error()));
  if (!*entry || text::trim(**entry).empty()) return std::optional<std::string>();
  return std::move(*entry);
}

// The first non-blank stored entry of the lookup ids, or the first failure to
// read the store when no id has one.
Result<std::optional<std::string>> first_stored_key(platform::CredentialStore& credentials,
                                                    const std::vector<std::string>& ids) {
  std::optional<Error> failure;
  for (const auto& lookup : ids) {
    auto key = stored_key(credentials, lookup);
    if (!key) {
      if (!failure) failure = std::move(key.error());
      continue;
    }
    if (*key) return key;
  }
  if (failure) return fail(std::move(*failure));
  return std::optional<std::string>();
}

}  // namespace

Error missing_key_error(std::string_view provider_id) {
  return Error(errc::kAiNoKey, "No AI key saved for " + std::string(provider_id) + ".",
               {{"provider", std::string(provider_id)}});
}

std::string provider_account(std::string_view provider_id) {
  return "provider:" + std::string(provider_id);
}

Result<std::string> load_provider_key(platform::CredentialStore& credentials,
                                      const std::filesystem::path& directory,
                                      std::string_view provider) {
  const std::string id = normalize_provider_id(provider);
  if (id == kOllama) return std::string();
  const std::vector<std::string> ids = key_lookup_ids(id);
  auto stored = first_stored_key(credentials, ids);
  if (stored && *stored) return std::move(**stored);
  for (const auto& lookup : ids) {
    const auto file = legacy_key_file(directory, lookup);
    if (!file || !platform::file_exists(*file)) continue;
    auto content = read_text_file(*file);
    if (!content) return fail(content.error());
    if (text::trim(*content).empty()) continue;
    // Only once the store holds the key may the file go; a refused write
    // leaves it for the next attempt.
    if (credentials.write(platform::kCredentialService, provider_account(lookup), *content)) {
      remove_legacy_key_files(directory, id);
    }
    return std::move(*content);
  }
  // With no legacy key either, an unreadable store is the cause to name.
  if (!stored) return fail(std::move(stored.error()));
  return fail(missing_key_error(id));
}

Result<ProviderKeyStatus> save_provider_key(platform::CredentialStore& credentials,
                                            const std::filesystem::path& directory,
                                            std::string_view provider, std::string_view key) {
  std::string id = normalize_provider_id(provider);
  if (id == kOllama) return ProviderKeyStatus{std::move(id), true, std::string(kLocalRuntime), {}};
  if (auto written = credentials.write(platform::kCredentialService, provider_account(id), key);
      !written) {
    return fail(written.error());
  }
  remove_legacy_key_files(directory, id);
  return ProviderKeyStatus{std::move(id), true, std::string(kKeychain), {}};
}

ProviderKeyStatus provider_key_status(platform::CredentialStore& credentials,
                                      const std::filesystem::path& directory,
                                      std::string_view provider) {
  std::string id = normalize_provider_id(provider);
  if (id == kOllama) return {std::move(id), true, std::string(kLocalRuntime), {}};
  const std::vector<std::string> ids = key_lookup_ids(id);
  auto stored = first_stored_key(credentials, ids);
  if (stored && *stored) return {std::move(id), true, std::string(kKeychain), {}};
  for (const auto& lookup : ids) {
    const auto file = legacy_key_file(directory, lookup);
    if (file && platform::file_exists(*file))
      return {std::move(id), true, std::string(kLegacyFile), {}};
  }
  if (!stored) {
    return {std::move(id), false, std::string(kUnavailable), std::string(stored.error().code)};
  }
  return {std::move(id), false, std::string(kNoStorage), {}};
}

void remove_legacy_key_files(const std::filesystem::path& directory, std::string_view provider) {
  for (const auto& lookup : key_lookup_ids(provider)) {
    const auto file = legacy_key_file(directory, lookup);
    if (!file || !platform::file_exists(*file)) continue;
    std::error_code ignored;
    std::filesystem::remove(*file, ignored);
  }
}

}  // namespace orvane::ai
