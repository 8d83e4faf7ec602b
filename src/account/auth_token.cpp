#include "account/auth_token.h"

#include <sys/stat.h>
#include <unistd.h>

#include "library/database.h"
#include "platform/read_file.h"
#include "text/unicode.h"

namespace orvane::account {

Result<std::string> get_auth_token(platform::CredentialStore& store) {
  // A store that cannot be asked reads as signed out: the learner can still
  // use everything that needs no account.
  if (auto stored = store.read(platform::kCredentialService, kTokenAccount);
      stored && *stored && !(*stored)->empty()) {
    return std::move(**stored);
  }

  auto directory = library::resolve_library_directory();
  if (!directory) return fail(directory.error());
  const auto legacy = *directory / kLegacyTokenFile;
  struct stat info {};
  if (::stat(legacy.c_str(), &info) != 0) return std::string();

  auto token = platform::read_text_file(legacy);
  if (!token) return fail(token.error());
  if (text::trim(*token).empty()) {
    ::unlink(legacy.c_str());
    return std::string();
  }
  // Moved as it is, line break and all: the file's text is the token the
  // learner had, and trimming it could change what the service accepts.
  if (auto moved = store.write(platform::kCredentialService, kTokenAccount, *token); !moved) {
    return fail(moved.error());
  }
  ::unlink(legacy.c_str());
  return token;
}

Result<void> save_auth_token(platform::CredentialStore& store, std::string_view token) {
  if (auto saved = store.write(platform::kCredentialService, kTokenAccount, token); !saved) {
    return saved;
  }
  if (auto directory = library::resolve_library_directory()) {
    ::unlink((*directory / kLegacyTokenFile).c_str());
  }
  return {};
}

}  // namespace orvane::account
