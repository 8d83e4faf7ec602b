// HttpClient over libcurl. Each send() builds and frees its own easy handle,
// so no connection, cookie or TLS session outlives a request, and instances
// may be used from several threads at once.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.h"

struct curl_slist;

namespace orvane::platform {

// The error of a reply above kMaxHttpReplyBytes, announced or received.
inline constexpr std::string_view kReplyTooLargeError =
    "The service's reply is larger than 32 MiB and was not read.";

struct CurlHttpOptions {
  // PEM file of the certificate authorities to trust instead of the system's
  // store; empty: the system store. Tests trust their own test CA with it.
  std::string ca_file;
  // When set, no request waits longer than this, whatever it asks for, so
  // tests can drive the slow paths without waiting 45 seconds.
  std::optional<std::chrono::milliseconds> timeout_cap;
};

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(CurlHttpOptions options = {});

  Result<HttpResponse> send(const HttpRequest& request) override;
  // Drives the transfer with curl_multi_poll, woken by the stop at once.
  Result<StreamEnd> stream(const HttpRequest& request, HttpStreamReceiver& receiver,
                           StopSignal* stop) override;

 private:
  std::chrono::milliseconds limit(std::chrono::milliseconds asked) const;
  Result<void> configure(void* easy, const HttpRequest& request, curl_slist* headers) const;

  CurlHttpOptions options_;
};

}  // namespace orvane::platform
