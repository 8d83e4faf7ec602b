// Base URLs of the AI services, by service id. The program starts from the
// services' public API hosts (the AI service table fills it); the CLI's
// --service NAME=BASE_URL points one at a loopback stand-in for tests and
// benchmarks. The desktop program has no way to change them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::platform {

class ServiceEndpoints {
 public:
  // No services at all.
  ServiceEndpoints() = default;
  // The services and their base URLs.
  explicit ServiceEndpoints(std::vector<std::pair<std::string, std::string>> bases);

  // The base URL of a service id, without a trailing slash; nullopt for an
  // id that is not a service.
  std::optional<std::string> base(std::string_view service) const;
  // false: not a service id.
  bool set_base(std::string_view service, std::string base_url);

 private:
  std::map<std::string, std::string, std::less<>> bases_;
};

}  // namespace orvane::platform
