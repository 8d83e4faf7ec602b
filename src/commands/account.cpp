// The device identifier, the sign-in token, and opening sign-in pages in the
// browser.
//
// Not built yet: each body answers kNotAvailable until the account
// operations land.
#include "commands/table.h"

namespace orvane::commands {
namespace {

struct TokenArgs {
  std::string token;
  static constexpr auto fields = std::tuple{arg("token", &TokenArgs::token)};
};

struct UrlArgs {
  std::string url;
  static constexpr auto fields = std::tuple{arg("url", &UrlArgs::url)};
};

Result<Reply> get_or_create_device_id(CommandContext&, const NoArgs&) {
  return fail(std::string(kNotAvailable));
}

Result<Reply> get_auth_token(CommandContext&, const NoArgs&) {
  return fail(std::string(kNotAvailable));
}

Result<Reply> save_auth_token(CommandContext&, const TokenArgs&) {
  return fail(std::string(kNotAvailable));
}

Result<Reply> open_external_url(CommandContext&, const UrlArgs&) {
  return fail(std::string(kNotAvailable));
}

}  // namespace

std::vector<Command> account_commands() {
  return {
      row<get_or_create_device_id>("get_or_create_device_id", "string"),
      row<get_auth_token>("get_auth_token", "string"),
      row<save_auth_token>("save_auth_token", "string"),
      row<open_external_url>("open_external_url", "string"),
  };
}

}  // namespace orvane::commands
