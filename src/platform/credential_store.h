// The operating system's credential store: secret texts addressed by a
// service name and an account ("Orvane Tutor Desktop", "provider:openai").
//
// Implementations: libsecret (Secret Service) on Linux. No call may prompt
// the learner: a locked store is a failure, because a prompt would hold the
// command thread. Errors are the store's own text. Secrets are never logged.
// Called from the command thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace orvane::platform {

// The service name of every entry the program keeps.
inline constexpr std::string_view kCredentialService = "Orvane Tutor Desktop";

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // nullopt: no entry. An error: the store could not be asked (no service,
  // locked collection, ...).
  virtual Result<std::optional<std::string>> read(std::string_view service,
                                                  std::string_view account) = 0;
  // Creates or replaces the entry; the secret is stored exactly as given.
  virtual Result<void> write(std::string_view service, std::string_view account,
                             std::string_view secret) = 0;
};

}  // namespace orvane::platform
