// One HTTP request at a time, for the AI services and the Ollama server.
//
// Implementations: libcurl on Linux, a fresh handle per request, TLS with the
// system's certificate store (or the CA file given), redirects never followed
// (a key header must not travel to another host; a 3xx is a status like any
// other). Errors are the client's own texts. Blocks the calling thread until
// the reply, the time-out or a failure.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "result.h"

namespace orvane::platform {

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds timeout{45'000};
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Replies above this size are refused with an error instead of filling memory.
inline constexpr std::size_t kMaxHttpReplyBytes = std::size_t{32} << 20;

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // A header value holding a control character other than tab is refused
  // before anything is sent, with "failed to parse header value".
  virtual Result<HttpResponse> send(const HttpRequest& request) = 0;
};

// "429 Too Many Requests": the status with its standard reason phrase (the
// number alone when the status has none).
std::string status_line(long status);

}  // namespace orvane::platform
