// Feeds arbitrary bytes to the reply reading of every AI service format, as
// the body of a 2xx and of an error status: whatever a service sends must end
// in an answer or an error text, both valid UTF-8 (they travel to the page as
// JSON), never in a crash or an exhausted stack.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ai/wire_formats.h"
#include "text/unicode.h"

namespace {

void check_text(const orvane::Result<std::string>& text) {
  const std::string& out = text ? *text : text.error();
  if (!orvane::text::is_valid_utf8(out)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvane::ai;
  const std::string body(reinterpret_cast<const char*>(data), size);

  const auto failed = read_json_reply({429, body});
  if (failed) __builtin_trap();
  check_text(orvane::Result<std::string>(orvane::fail(failed.error())));

  const auto reply = read_json_reply({200, body});
  if (!reply) {
    check_text(orvane::Result<std::string>(orvane::fail(reply.error())));
    return 0;
  }
  // The accepted tree is shallow enough to copy and dump recursively.
  const nlohmann::json copy = *reply;
  (void)copy.dump().size();
  check_text(openai_answer(*reply));
  check_text(ollama_answer(*reply));
  check_text(anthropic_answer(*reply));
  check_text(gemini_answer(*reply));
  return 0;
}
