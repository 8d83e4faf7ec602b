#include "account/auth_token.h"

#include "platform/files.h"
#include "platform/read_file.h"
#include "text/unicode.h"

namespace orvane::account {

Result<std::string> get_auth_token(platform::CredentialStore& store,
                                   const Result<std::filesystem::path>& directory) {
  // A store that cannot be asked reads as signed out: the learner can still
  // use everything that needs no account.
  if (auto stored = store.read(platform::kCredentialService, kTokenAccount);
      stored && *stored && !(*stored)->empty()) {
    return std::move(**stored);
  }

  if (!directory) return fail(directory.error());
  const auto legacy = *directory / kLegacyTokenFile;
  if (!platform::file_exists(legacy)) return std::string();

  auto token = platform::read_text_file(legacy);
  if (!token) return fail(token.error());
  if (text::trim(*token).empty()) {
    platform::remove_file_quietly(legacy);
    return std::string();
  }
  // Moved as it is, line break and all: the file's text is the token the
  // learner had, and trimming it could change what the service accepts.
  if (auto moved = store.write(platform::kCredentialService, kTokenAccount, *token); !moved) {
    return fail(moved.error());
  }
  platform::remove_file_quietly(legacy);
  return token;
}

Result<void> save_auth_token(platform::CredentialStore& store,
                             const Result<std::filesystem::path>& directory,
                             std::string_view token) {
  if (auto saved = store.write(platform::kCredentialService, kTokenAccount, token); !saved) {
    return saved;
  }
  if (directory) platform::remove_file_quietly(*directory / kLegacyTokenFile);
  return {};
}

}  // namespace orvane::account
