// One HTTP request at a time, for the AI services and the Ollama server.
//
// Implementations: libcurl on Linux, a fresh handle per request, TLS with the
// system's certificate store (or the CA file given), redirects never followed
// (a key header must not travel to another host; a 3xx is a status like any
// other). Errors are the client's own texts. Blocks the calling thread until
// the reply, the time-out or a failure.
//
// stream() hands the body to a receiver as it arrives: for answers a service
// writes over minutes. Its time limit is on silence, not on the whole reply,
// and a StopSignal ends it at once, also while it waits for the first byte.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/stop_signal.h"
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

// What a streamed reply is handed to, on the thread that called stream().
class HttpStreamReceiver {
 public:
  virtual ~HttpStreamReceiver() = default;
  // Once, when the status and headers are in, before any body byte.
  virtual void start(long status, std::string_view content_type) = 0;
  // Each piece of the body, split anywhere; false ends the transfer at once
  // (the receiver keeps its reason).
  virtual bool body(std::string_view bytes) = 0;
  // At least every kStreamTick while the transfer runs, for work that is due
  // at a time rather than on a byte.
  virtual void tick() {}
};

inline constexpr std::chrono::milliseconds kStreamTick{25};

// How a streamed transfer ended without a failure.
enum class StreamEnd {
  kComplete,  // the server finished the reply
  kStopped,   // the StopSignal ended it
  kRefused,   // the receiver's body() returned false
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // A header value holding a control character other than tab is refused
  // before anything is sent, with "failed to parse header value".
  virtual Result<HttpResponse> send(const HttpRequest& request) = 0;
  // request.timeout bounds the wait for the first byte and every silence
  // after it, not the whole reply; the whole reply is still capped at
  // kMaxHttpReplyBytes. stop may be null. This default sends the request
  // whole and hands the reply over in one piece (for clients that cannot
  // stream).
  virtual Result<StreamEnd> stream(const HttpRequest& request, HttpStreamReceiver& receiver,
                                   StopSignal* stop);
};

// "429 Too Many Requests": the status with its standard reason phrase (the
// number alone when the status has none).
std::string status_line(long status);

}  // namespace orvane::platform
