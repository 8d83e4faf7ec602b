// The credential store over the Secret Service API (libsecret): GNOME
// Keyring, KWallet, KeePassXC and the like.
//
// Every entry of the program uses one schema, "com.orvane.tutor.Credential",
// with the string attributes `service` and `account`, and lives in the
// default collection under the label "Orvane Tutor Desktop ({account})".
//
// Nothing here may prompt: a prompt would hold the command thread until the
// learner answered a window they may never see. A locked default collection,
// a missing one (creating it prompts) and any prompt the service asks for are
// failures with a text of their own; every other failure is the store's own
// error text. Each call opens its own connection to the service, so the
// object keeps no state and any thread may call it, one call at a time.
#pragma once

#include "platform/credential_store.h"

namespace orvane::platform {

class SecretCredentialStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> read(std::string_view service,
                                          std::string_view account) override;
  Result<void> write(std::string_view service, std::string_view account,
                     std::string_view secret) override;
};

// The texts of the failures that have no error of the store behind them.
inline constexpr std::string_view kKeyringLocked =
    "The default keyring is locked; unlock it and try again.";
inline constexpr std::string_view kNoDefaultKeyring =
    "There is no default keyring to keep the secret in.";
inline constexpr std::string_view kPromptRefused =
    "The keyring asked for a confirmation prompt, which is not shown here; unlock the keyring and "
    "try "
    "again.";
inline constexpr std::string_view kSecretNotText = "The stored secret is not UTF-8 text.";

}  // namespace orvane::platform
