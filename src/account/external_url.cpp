#include "account/external_url.h"

#include <array>

namespace orvane::account {
namespace {

// After "http://localhost" or "http://127.0.0.1": an optional port, then
// nothing that could continue the host name or add user information.
bool ends_loopback_host(std::string_view rest) {
  if (rest.starts_with(':')) {
    rest.remove_prefix(1);
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 0) return false;
    rest.remove_prefix(digits);
  }
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace

bool is_allowed_authorization_url(std::string_view url) {
  if (url.starts_with("https://")) return true;
  for (const std::string_view loopback :
       std::array<std::string_view, 2>{"http://localhost", "http://127.0.0.1"}) {
    if (url.starts_with(loopback)) return ends_loopback_host(url.substr(loopback.size()));
  }
  return false;
}

Result<void> open_external_url(platform::UrlOpener& opener, const std::string& url) {
  if (!is_allowed_authorization_url(url)) return fail(std::string(kUrlRefused));
  if (!opener.open(url)) return fail(std::string(kUrlNotOpened));
  return {};
}

}  // namespace orvane::account
