// "orvane-tutor-cli serve": the page and the command table over HTTP on
// 127.0.0.1, for browser tests.
#pragma once

#include <string>
#include <vector>

namespace orvane::cli {

// Returns the process exit status.
int run_serve(const std::vector<std::string>& args);

}  // namespace orvane::cli
