/*
 * Turns the arguments after "call" into CallOptions. Options that take a value may appear
 * anywhere, the first bare word becomes the command and the second names the JSON argument source.
 * That source is loaded only after every argument has been checked. --pick and --save-as paths are
 * made absolute against the working directory. Each --service override is validated while parsing,
 * so service_endpoints applies them without further checks.
 */
#include "cli/cli_options.h"

#include <fstream>
#include <iostream>

#include "ai/services.h"

namespace orvane::cli {
namespace {

Result<std::string> read_stream(std::istream& in) {
  std::string text;
  char buffer[1 << 16];
  // The final partial read fails but still sets gcount, so its bytes are appended before the loop
  // ends.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  // Reaching end of input also sets failbit, so only badbit marks a real read error.
  if (in.bad()) return fail("unable to read the arguments");
  return text;
}

Result<std::string> load_args(const std::string& source) {
  if (source == "-") return read_stream(std::cin);
  if (source.starts_with("@")) {
    const std::string file = source.substr(1);
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("cannot read arguments file " + file);
    auto text = read_stream(in);
    if (!text) return fail("cannot read arguments file " + file);
    return text;
  }
  // Neither "-" nor "@FILE", so the argument is itself the JSON text.
  return source;
}

}  // namespace

std::filesystem::path dialog_path(const std::string& text) {
  std::filesystem::path path(text);
  if (path.is_relative()) return std::filesystem::current_path() / path;
  return path;
}

Result<ServiceOverride> parse_service_override(const std::string& text) {
  const auto eq = text.find('=');
  // Rejects a missing '=', an empty name and an empty URL; splitting at the first '=' lets the URL
  // hold more of them.
  if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) {
    return fail("--service expects NAME=BASE_URL, got: " + text);
  }
  ServiceOverride service{text.substr(0, eq), text.substr(eq + 1)};
  if (ai::find_ai_service(service.name) == nullptr) {
    return fail("--service: unknown service " + service.name + " (" + ai::service_id_list() + ")");
  }
  if (!service.base_url.starts_with("http://") && !service.base_url.starts_with("https://")) {
    return fail("--service expects an http:// or https:// BASE_URL, got: " + service.base_url);
  }
  return service;
}

platform::ServiceEndpoints service_endpoints(const std::vector<ServiceOverride>& overrides) {
  // The overrides are applied in command-line order on top of the public endpoints.
  platform::ServiceEndpoints endpoints = ai::public_service_endpoints();
  // The names were checked when the options were parsed.
  for (const auto& service : overrides) endpoints.set_base(service.name, service.base_url);
  return endpoints;
}

Result<CallOptions> parse_call_options(const std::vector<std::string>& args) {
  CallOptions options;
  std::optional<std::string> json_spec;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool has_value = i + 1 < args.size();
    if (arg == "--pick" || arg == "--save-as" || arg == "--service") {
      if (!has_value) return fail(arg + " needs a value");
      // The value is taken as given, even if it starts with "--".
      const std::string& value = args[++i];
      if (arg == "--pick") {
        options.picks.push_back(dialog_path(value));
      } else if (arg == "--save-as") {
        options.save_as = dialog_path(value);
      } else {
        auto service = parse_service_override(value);
        if (!service) return fail(service.error());
        options.services.push_back(std::move(*service));
      }
    } else if (arg.starts_with("--")) {
      return fail("unknown option " + arg);
    } else if (options.command.empty()) {
      options.command = arg;
    } else if (!json_spec) {
      json_spec = arg;
    } else {
      return fail("unexpected argument " + arg);
    }
  }
  if (options.command.empty()) return fail("call needs a COMMAND");
  if (json_spec) {
    auto text = load_args(*json_spec);
    if (!text) return fail(text.error());
    // Without a JSON argument, args_json keeps its default "{}".
    options.args_json = std::move(*text);
  }
  return options;
}

}  // namespace orvane::cli
