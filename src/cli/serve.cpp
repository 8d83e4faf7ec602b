#include "cli/serve.h"

#include <iostream>

#include "cli/cli_options.h"

namespace orvane::cli {

int run_serve(const std::vector<std::string>&) {
  std::cerr << "orvane-tutor-cli: serve is not available in this build yet\n";
  return kExitUsage;
}

}  // namespace orvane::cli
