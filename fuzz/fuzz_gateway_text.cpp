// Feeds arbitrary bytes to the two places where the gateway reads a
// server's text itself: the Ollama model list (the first byte picks the
// status, the rest is the body) and the cleaning of a service's answer.
// Checks the invariants callers rely on: the status encodes as JSON (the
// page receives it), and cleaning only ever shortens valid text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ai/grounded_answer.h"
#include "ai/ollama_status.h"
#include "text/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  using namespace orvane;
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);

  platform::HttpResponse reply{.status = data[0] < 200 ? 200 : 100 + data[0], .body = body};
  const ai::OllamaStatus status = ai::ollama_status_from_reply("http://127.0.0.1:1", reply);
  if (status.available != status.error.empty()) std::abort();
  if (!status.available && !status.models.empty()) std::abort();
  for (const auto& model : status.models) {
    if (model.name.empty()) std::abort();
  }
  (void)ai::to_json(status).dump();  // throws on text that is not UTF-8

  const std::string cleaned = ai::clean_answer_text(body);
  if (cleaned.size() > body.size()) std::abort();
  if (text::is_valid_utf8(body) && !text::is_valid_utf8(cleaned)) std::abort();
  return 0;
}
