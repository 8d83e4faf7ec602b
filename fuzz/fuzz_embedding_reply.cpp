// Feeds arbitrary bytes to the reading of an Ollama embedding reply, as the
// body of a 200 and of a 404: whatever the server sends must end in a
// finite, non-zero vector or an error text in valid UTF-8 (it travels to the
// page inside an answer's notes), never in a crash or an exhausted stack.
// The bytes are also counted as a text to embed.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "retrieval/semantic_search.h"
#include "text/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvane;
  const std::string body(reinterpret_cast<const char*>(data), size);
  for (const long status : {200L, 404L}) {
    const auto reply = retrieval::embedding_from_reply({status, body}, "nomic-embed-text");
    if (!reply) {
      if (!text::is_valid_utf8(reply.error())) __builtin_trap();
      continue;
    }
    if (reply->vector.empty()) __builtin_trap();
    double length = 0;
    for (const float x : reply->vector) {
      if (!std::isfinite(x)) __builtin_trap();
      length += static_cast<double>(x) * x;
    }
    if (!(length > 0)) __builtin_trap();
  }
  if (retrieval::least_tokens(body) > size) __builtin_trap();
  return 0;
}
