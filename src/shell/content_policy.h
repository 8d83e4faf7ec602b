// The page's Content-Security-Policy, built for one transport: the desktop
// window (custom schemes) or the HTTP test server (its own origin).
#pragma once

#include <string>
#include <vector>

namespace orvane::shell {

struct PolicySources {
  // Sources that may serve local documents (frames, images, fetches).
  std::vector<std::string> local_files;
  // Extra origins the page may connect to (the bridge's, the service API).
  std::vector<std::string> connect;
};

std::string content_security_policy(const PolicySources& sources);

// The origin ("scheme://host[:port]") of an absolute URL; the URL itself when
// it has no path.
std::string url_origin(const std::string& url);

}  // namespace orvane::shell
