#include "platform/linux/gio_url_opener.h"

#include <gio/gio.h>

#include "platform/linux/glib_ptr.h"

namespace orvane::platform {

Result<void> GioUrlOpener::open(const std::string& url) {
  // The launch takes a C string: a NUL would cut the URL short unseen.
  if (url.find('\0') != std::string::npos) return fail("The URL contains a NUL character.");
  const glib::CharPtr scheme(g_uri_parse_scheme(url.c_str()));
  if (scheme == nullptr) return fail("The text is not a URL: it has no scheme.");
  glib::ErrorSlot error;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, error.out())) {
    return fail(error.message());
  }
  return {};
}

}  // namespace orvane::platform
