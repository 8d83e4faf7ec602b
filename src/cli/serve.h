// "orvane-tutor-cli serve": the page and the command table over HTTP on
// 127.0.0.1, for browser tests.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/page_server.h"

namespace orvane::shell {
class AssetTable;
}

namespace orvane::cli {

struct ServeOptions {
  PageServerOptions server;
  std::vector<ServiceOverride> services;
};

// Parses "serve [--port N] [--service NAME=BASE_URL]... [--service-api URL]"
// (argv after "serve"). An error is a usage message.
Result<ServeOptions> parse_serve_options(const std::vector<std::string>& args);

// Serves until killed. Returns the process exit status. runner defaults to
// the command table (the test build of the program adds its test commands).
int run_serve(const std::vector<std::string>& args, const shell::AssetTable& assets,
              ContextRunner runner = {});

}  // namespace orvane::cli
