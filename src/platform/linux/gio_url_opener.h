// UrlOpener over GIO: the handler the desktop has registered for the URL's
// scheme (x-scheme-handler/https in mimeapps.list), started with the URL as
// one argument of its Exec line. No shell is involved, and the call returns
// once the browser is started, without waiting for it to exit. Any thread.
#pragma once

#include "platform/url_opener.h"

namespace orvane::platform {

class GioUrlOpener final : public UrlOpener {
 public:
  // Errors are GIO's text. A text without a URL scheme is refused before
  // any handler is looked up, so it cannot be taken for a file name or, when
  // it starts with "-", for an option of the handler.
  Result<void> open(const std::string& url) override;
};

}  // namespace orvane::platform
