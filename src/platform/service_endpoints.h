// Base URLs of the AI services. The program uses the services' public API
// hosts; the CLI's --service NAME=BASE_URL points one at a loopback stand-in
// for tests and benchmarks. The desktop program has no way to change them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform {

class ServiceEndpoints {
 public:
  // The public hosts: openai, claude, gemini, deepseek, openrouter and
  // ollama ("http://localhost:11434").
  ServiceEndpoints();

  // The base URL of a service id (as the catalogue names it), without a
  // trailing slash; nullopt for an id that is not a service.
  std::optional<std::string> base(std::string_view service) const;
  // false: not a service id.
  bool set_base(std::string_view service, std::string base_url);

 private:
  std::map<std::string, std::string, std::less<>> bases_;
};

}  // namespace orvane::platform
