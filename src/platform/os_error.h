// The learner-facing text of an operating-system error number, in one form
// everywhere: "No such file or directory (os error 2)".
#pragma once

#include <cstring>
#include <string>

namespace orvane::platform {

inline std::string os_error_text(int code) {
  return std::strerror(code) + std::string(" (os error ") + std::to_string(code) + ")";
}

}  // namespace orvane::platform
