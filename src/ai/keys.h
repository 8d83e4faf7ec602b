// The learner's personal keys for the AI services, kept in the operating
// system's credential store (platform::kCredentialService, account
// "provider:{id}"). Keys that an earlier layout left as plain "{id}.key"
// files in the library directory are moved into the store on first use.
//
// A key is never logged, never part of an error text and never written
// anywhere but the credential store. A store that cannot be read is reported
// (its error, its code), never taken for an absent key, unless a legacy file
// still holds the key; failures while writing are reported likewise.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "ai/records.h"
#include "platform/credential_store.h"
#include "result.h"

namespace orvane::ai {

// "provider:{id}".
std::string provider_account(std::string_view provider_id);

// "No AI key saved for {id}.", with its code and the provider id.
Error missing_key_error(std::string_view provider_id);

// The provider's key as stored: the first non-blank credential entry of its
// lookup ids, else the first non-blank legacy file (migrated into the store,
// then deleted once the store took it). The empty key for "ollama".
// "No AI key saved for {id}." when there is none; the store's own error when
// it could not be read and no legacy file holds the key; a legacy file that
// cannot be read as UTF-8 text stops the search with that failure's text.
Result<std::string> load_provider_key(platform::CredentialStore& credentials,
                                      const std::filesystem::path& directory,
                                      std::string_view provider);

// Stores the key unchanged under the normalised id (nothing for "ollama") and
// removes that provider's legacy files. Errors: the store's text.
Result<ProviderKeyStatus> save_provider_key(platform::CredentialStore& credentials,
                                            const std::filesystem::path& directory,
                                            std::string_view provider, std::string_view key);

// Where the provider's key is: "os_keychain", "legacy_file" (not migrated by
// asking), "none", "local_runtime" for Ollama, which needs none, or
// "unavailable" with the store's error code when the store cannot be read.
ProviderKeyStatus provider_key_status(platform::CredentialStore& credentials,
                                      const std::filesystem::path& directory,
                                      std::string_view provider);

// Deletes the "{id}.key" files of every lookup id; errors are ignored.
void remove_legacy_key_files(const std::filesystem::path& directory, std::string_view provider);

}  // namespace orvane::ai
