/*
 * Fallback stream() for clients that cannot stream: one blocking send(), then the whole body in a
 * single piece.
 */
#include "platform/http_client.h"

namespace orvane::platform {

Result<StreamEnd> HttpClient::stream(const HttpRequest& request, HttpStreamReceiver& receiver,
                                     StopSignal* stop) {
  // The stop is checked only once, before sending.
  if (stop != nullptr && stop->stopped()) return StreamEnd::kStopped;
  auto response = send(request);
  if (!response) return fail(std::move(response.error()));
  receiver.start(response->status, "application/json");
  if (!response->body.empty() && !receiver.body(response->body)) return StreamEnd::kRefused;
  return StreamEnd::kComplete;
}

}  // namespace orvane::platform
