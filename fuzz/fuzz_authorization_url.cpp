// Feeds arbitrary text to the authorization-link check and holds every
// accepted plain-HTTP link against GLib's URL parser: whatever it accepts
// must name this machine (host localhost or 127.0.0.1, no user information),
// however the text is dressed up.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "account/external_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  if (!orvane::account::is_allowed_authorization_url(url)) return 0;
  if (url.starts_with("https://")) return 0;
  if (!url.starts_with("http://")) std::abort();
  if (url.find('\0') != std::string::npos) return 0;

  GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return 0;
  const char* host = g_uri_get_host(parsed);
  const bool loopback = host != nullptr && (std::strcmp(host, "localhost") == 0 ||
                                            std::strcmp(host, "127.0.0.1") == 0);
  const bool no_user = g_uri_get_userinfo(parsed) == nullptr;
  g_uri_unref(parsed);
  if (!loopback || !no_user) std::abort();
  return 0;
}
