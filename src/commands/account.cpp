// The device identifier, the sign-in token, and opening sign-in pages in the
// browser.
#include "account/auth_token.h"
#include "account/device_id.h"
#include "account/external_url.h"
#include "commands/table.h"

namespace orvane::commands {
namespace {

// Declares one required text argument under the JSON key "token"; a call without it fails decoding
// before save_auth_token runs.
struct TokenArgs {
  std::string token;
  static constexpr auto fields = std::tuple{arg("token", &TokenArgs::token)};
};

struct UrlArgs {
  std::string url;
  static constexpr auto fields = std::tuple{arg("url", &UrlArgs::url)};
};

// Runs the account layer on the library folder. with_library turns the identifier into JSON, or
// answers with the folder's own error text when the folder could not be resolved.
Result<Reply> get_or_create_device_id(CommandContext& context, const NoArgs&) {
  return with_library(context, [](const std::filesystem::path& directory) {
    return account::get_or_create_device_id(directory);
  });
}

// When the transport filled no credential store, need() answers with the not-available text. The
// library folder is passed as it stands, error included, instead of stopping on it as with_library
// would.
Result<Reply> get_auth_token(CommandContext& context, const NoArgs&) {
  auto credentials = need(context.credentials);
  if (!credentials) return fail(credentials.error());
  auto token = account::get_auth_token(**credentials, context.library_folder);
  if (!token) return fail(token.error());
  return Reply::of(Json(std::move(*token)));
}

// On success the reply is the fixed signed-in text, not the token, so this call never sends the
// token back to the page.
Result<Reply> save_auth_token(CommandContext& context, const TokenArgs& args) {
  auto credentials = need(context.credentials);
  if (!credentials) return fail(credentials.error());
  if (auto saved = account::save_auth_token(**credentials, context.library_folder, args.token);
      !saved) {
    return fail(saved.error());
  }
  return Reply::of(Json(std::string(account::kSignedIn)));
}

// Needs the transport's URL opener. Once the account layer reports the URL opened, the reply is a
// fixed confirmation text.
Result<Reply> open_external_url(CommandContext& context, const UrlArgs& args) {
  auto opener = need(context.url_opener);
  if (!opener) return fail(opener.error());
  if (auto opened = account::open_external_url(**opener, args.url); !opened) {
    return fail(opened.error());
  }
  return Reply::of(Json(std::string(account::kUrlOpened)));
}

}  // namespace

// The result type in each row is the page's TypeScript type for the reply; all four commands here
// answer with a string.
std::vector<Command> account_commands() {
  return {
      row<get_or_create_device_id>("get_or_create_device_id", "string"),
      row<get_auth_token>("get_auth_token", "string"),
      row<save_auth_token>("save_auth_token", "string"),
      row<open_external_url>("open_external_url", "string"),
  };
}

}  // namespace orvane::commands
