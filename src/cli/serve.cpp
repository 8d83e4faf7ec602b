/*
 * Reads the serve subcommand's options and runs a PageServer on them until it stops. Options come
 * in name/value pairs; a usage error exits before any server exists. The server is bound first,
 * its URL and token are printed, and only then does listen() block, so the caller has both before
 * serving starts.
 */
#include "cli/serve.h"

#include <charconv>
#include <iostream>

namespace orvane::cli {

Result<ServeOptions> parse_serve_options(const std::vector<std::string>& args) {
  ServeOptions options;
  // A repeated --port or --service-api keeps the last value; each --service adds an override. Any
  // positional argument is refused.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg != "--port" && arg != "--service" && arg != "--service-api") {
      return fail(arg.starts_with("--") ? "unknown option " + arg : "unexpected argument " + arg);
    }
    if (i + 1 >= args.size()) return fail(arg + " needs a value");
    const std::string& value = args[++i];
    if (arg == "--port") {
      int port = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
      // --port 0, 70000 or 8080x are all refused; there is no way to ask for a system-chosen port
      // except leaving the option out.
      if (ec != std::errc() || end != value.data() + value.size() || port < 1 || port > 65535) {
        return fail("--port expects a number from 1 to 65535, got: " + value);
      }
      options.server.port = port;
    } else if (arg == "--service") {
      auto service = parse_service_override(value);
      if (!service) return fail(service.error());
      options.services.push_back(std::move(*service));
    } else {
      // Only the scheme is checked here; the rest of the URL is not parsed.
      if (!value.starts_with("http://") && !value.starts_with("https://")) {
        return fail("--service-api expects an http:// or https:// URL, got: " + value);
      }
      options.server.service_api = value;
    }
  }
  return options;
}

int run_serve(const std::vector<std::string>& args, const shell::AssetTable& assets,
              ContextRunner runner) {
  auto options = parse_serve_options(args);
  if (!options) {
    std::cerr << "orvane-tutor-cli: " << options.error() << "\n"
              << "usage: orvane-tutor-cli serve [--port N] [--service NAME=BASE_URL]... "
                 "[--service-api URL]\n";
    return kExitUsage;
  }
  // Every --service override is folded into the endpoints the server's commands and jobs use.
  options->server.endpoints = service_endpoints(options->services);
  PageServer server(assets, options->server, std::move(runner));
  auto port = server.bind();
  if (!port) {
    std::cerr << "orvane-tutor-cli: " << port.error() << "\n";
    return kExitCommandError;
  }
  // std::endl flushes, so a script reading stdout gets the URL and token before listen() blocks.
  std::cout << "serving http://127.0.0.1:" << *port << "/ token " << server.token() << std::endl;
  // A failed listen exits with the command-error status.
  return server.listen() ? kExitOk : kExitCommandError;
}

}  // namespace orvane::cli
