// Hands a URL to the learner's default browser.
//
// Implementations: GIO's default handler launch on Linux (no shell, the URL
// is one argument, and it does not wait for the browser). Callers check the
// URL first; the opener only launches.
#pragma once

#include <string>

#include "result.h"

namespace orvane::platform {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual Result<void> open(const std::string& url) = 0;
};

}  // namespace orvane::platform
