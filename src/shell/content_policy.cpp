#include "shell/content_policy.h"

#include <string_view>

namespace orvane::shell {
namespace {

// The online service's development server on the learner's own machine. The
// page may reach it so that a build of the page can sign in against a
// service run locally; nothing else listens there.
const std::vector<std::string> kLocalServiceOrigins = {"http://localhost:8000",
                                                       "http://127.0.0.1:8000"};

void append_directive(std::string& out, std::string_view name,
                      const std::vector<std::string>& sources) {
  if (!out.empty()) out += "; ";
  out += name;
  for (const auto& source : sources) {
    out += ' ';
    out += source;
  }
}

std::vector<std::string> join(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

}  // namespace

std::string content_security_policy(const PolicySources& sources) {
  std::string policy;
  append_directive(policy, "connect-src",
                   join(join({"'self'"}, sources.connect), kLocalServiceOrigins));
  append_directive(policy, "default-src", join({"'self'"}, sources.local_files));
  append_directive(policy, "font-src", {"'self'", "data:"});
  append_directive(policy, "img-src",
                   join(join({"'self'"}, sources.local_files), {"blob:", "data:"}));
  append_directive(policy, "script-src", {"'self'"});
  append_directive(policy, "style-src", {"'self'", "'unsafe-inline'"});
  append_directive(policy, "worker-src", {"'self'", "blob:"});
  return policy;
}

std::string url_origin(const std::string& url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return url;
  const auto path = url.find_first_of("/?#", scheme_end + 3);
  return path == std::string::npos ? url : url.substr(0, path);
}

}  // namespace orvane::shell
