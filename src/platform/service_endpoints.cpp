/*
 * The constructor enters each service id with an empty base and then passes its URL through
 * set_base, so starting URLs and later overrides are trimmed the same way. set_base only changes
 * ids entered at construction, so the set of services is fixed once built.
 */
#include "platform/service_endpoints.h"

namespace orvane::platform {

ServiceEndpoints::ServiceEndpoints(std::vector<std::pair<std::string, std::string>> bases) {
  for (auto& [service, base_url] : bases) {
    bases_.emplace(service, std::string());
    set_base(service, std::move(base_url));
  }
}

std::optional<std::string> ServiceEndpoints::base(std::string_view service) const {
  const auto found = bases_.find(service);
  if (found == bases_.end()) return std::nullopt;
  return found->second;
}

bool ServiceEndpoints::set_base(std::string_view service, std::string base_url) {
  const auto found = bases_.find(service);
  if (found == bases_.end()) return false;
  while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
  found->second = std::move(base_url);
  return true;
}

}  // namespace orvane::platform
