// The sign-in token of the learner's online account.
//
// It lives in the credential store (service "Orvane Tutor Desktop", account
// "auth:token"); the empty text means signed out. A token file of an earlier
// layout ("auth-token" in the library directory) is moved into the store the
// first time the token is asked for and then deleted. The token is never
// logged and never written anywhere but the store.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/credential_store.h"
#include "result.h"

namespace orvane::account {

inline constexpr std::string_view kTokenAccount = "auth:token";
inline constexpr std::string_view kLegacyTokenFile = "auth-token";
inline constexpr std::string_view kSignedIn = "Signed in";

// The stored token; when there is none (or the store cannot be asked), the
// legacy file's text migrated into the store; else the empty text. Fails
// only when a legacy file has to be read or moved and that fails (the file
// then stays), or when the library directory cannot be resolved while no
// token is stored. directory is the library folder, or why it is unknown.
Result<std::string> get_auth_token(platform::CredentialStore& store,
                                   const Result<std::filesystem::path>& directory);

// Stores the token unchanged (the empty text signs out) and deletes any
// legacy file (when the library folder is known); only the store's refusal
// is an error.
Result<void> save_auth_token(platform::CredentialStore& store,
                             const Result<std::filesystem::path>& directory,
                             std::string_view token);

}  // namespace orvane::account
