// The updater's two requests over libcurl: the endpoint's small answer, and
// the package streamed to a callback.
//
// HTTPS only (plain HTTP to 127.0.0.1 when the caller allows it, for test
// builds), also across redirects; TLS with the system's certificate store.
// Both block the calling thread, which must not be the window's or the
// command thread. Error texts are libcurl's own inside a fixed sentence.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "result.h"

namespace orvane::updater {

struct FetchOptions {
  bool allow_loopback_http = false;
};

struct FetchedText {
  long status = 0;
  std::string body;
};

// A GET whose body may be at most max_bytes long.
Result<FetchedText> fetch_text(const std::string& url, std::size_t max_bytes,
                               const FetchOptions& options);

struct DownloadSink {
  // Once, before the first chunk: the announced length, when there is one.
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  // Each piece of the body in order; an error stops the download and is
  // its result.
  std::function<Result<void>(std::span<const std::uint8_t> chunk)> chunk;
};

// A GET that must answer 200 with a body of at most max_bytes, handed to
// sink as it arrives. A connection that breaks before the announced length
// fails.
Result<void> download(const std::string& url, std::uint64_t max_bytes, DownloadSink& sink,
                      const FetchOptions& options);

}  // namespace orvane::updater
