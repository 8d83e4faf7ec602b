// The request formats of the AI services: one system-plus-user exchange
// posted as JSON and the answer text read from the reply. No retry, no
// history. Every call blocks its caller until the reply, the 45-second
// time-out or a failure. streamed_request() builds the streamed form of the
// same exchange (read by answer_streams.h).
//
// Keys travel only in their header. Errors are the learner-facing texts of
// the adapters or the HTTP client's own text, never holding the key.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/services.h"
#include "platform/http_client.h"
#include "result.h"

namespace orvane::ai {

using Headers = std::vector<std::pair<std::string, std::string>>;

// POSTs body as JSON (adding Content-Type: application/json when missing).
// A 2xx reply is parsed as JSON; any other status gives
// "The selected AI service returned an error ({status line}): {body}".
Result<nlohmann::json> post_json(platform::HttpClient& http, const std::string& url,
                                 Headers headers, const nlohmann::json& body);

// Walks keys and array indexes (a segment of decimal digits, optionally after
// one "+", indexes an array); the text at the end when it is a JSON string.
std::optional<std::string> json_text_at(const nlohmann::json& value,
                                        const std::vector<std::string_view>& path);

// The steps between a reply and an answer, without the network; the
// adapters and the reply fuzzer share them.
//
// A 2xx body parsed as JSON (a parse failure is the JSON reader's own text;
// nesting deeper than kMaxReplyDepth is refused, so no later copy or dump of
// the value can exhaust the stack); any other status gives the service error
// text above.
inline constexpr int kMaxReplyDepth = 512;
Result<nlohmann::json> read_json_reply(const platform::HttpResponse& response);
// The answer text of each reply format, or its missing-content error.
Result<std::string> openai_answer(const nlohmann::json& reply);
Result<std::string> ollama_answer(const nlohmann::json& reply);
Result<std::string> anthropic_answer(const nlohmann::json& reply);
Result<std::string> gemini_answer(const nlohmann::json& reply);

// The chat-completions URL of a service that speaks OpenAI's format
// ("openai", "deepseek", "openrouter") from its base URL; nullopt for any
// other id.
std::optional<std::string> openai_compatible_endpoint(std::string_view service,
                                                      std::string_view base);

// base + "/v1beta/models/{model}:generateContent", with the model trimmed,
// one leading "models/" removed and percent-encoded as one path segment.
std::string gemini_endpoint(std::string_view base, std::string_view model);

// The exchange every adapter sends.
struct Exchange {
  std::string_view model;
  std::string_view system_prompt;
  std::string_view user_prompt;
};

// OpenAI chat completions, also DeepSeek and OpenRouter: endpoint is the full
// URL; extra_header e.g. {"X-Title", "Orvane Tutor Desktop"} for OpenRouter.
Result<std::string> openai_compatible_chat(
    platform::HttpClient& http, const std::string& endpoint, std::string_view key,
    const Exchange& exchange,
    const std::optional<std::pair<std::string, std::string>>& extra_header = std::nullopt);

// base: the service's base URL (no trailing slash); each adapter adds its path.
Result<std::string> anthropic_messages(platform::HttpClient& http, const std::string& base,
                                       std::string_view key, const Exchange& exchange);
Result<std::string> gemini_generate_content(platform::HttpClient& http, const std::string& base,
                                            std::string_view key, const Exchange& exchange);
Result<std::string> ollama_chat(platform::HttpClient& http, const std::string& base,
                                const Exchange& exchange);

// base + "/v1beta/models/{model}:streamGenerateContent?alt=sse".
std::string gemini_stream_endpoint(std::string_view base, std::string_view model);

// The exchange as service's streamed request at base: the whole request's
// URL, headers and body with "stream": true (Gemini: its stream endpoint
// with the same body).
platform::HttpRequest streamed_request(const AiService& service, std::string_view base,
                                       std::string_view key, const Exchange& exchange);

}  // namespace orvane::ai
