/*
 * Builds the four chat request formats, sends them, and pulls the answer text out of each reply.
 * Each whole-request adapter takes a URL, headers and a JSON body from the per-format helpers and
 * hands them to post_json. post_json adds the content type, serialises the body, sends it with the
 * 45-second limit and passes the response to read_json_reply, which checks the status and parses
 * the body under a depth cap. The format's *_answer reader then walks that JSON. streamed_request
 * reuses the same header and body helpers but only builds the request; sending and reading the
 * stream are left to its caller.
 */
#include "ai/wire_formats.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "text/unicode.h"

namespace orvane::ai {
namespace {

using nlohmann::json;

// Every request built in this file, whole or streamed, carries this limit; the tests see it as 45s
// in the recorded request.
constexpr auto kRequestTimeout = std::chrono::seconds(45);

// Header names are compared without regard to ASCII case, so a caller's "content-type" counts as a
// Content-Type and post_json adds no second one.
bool iequals(std::string_view a, std::string_view b) {
  return text::ascii_lower(a) == text::ascii_lower(b);
}

// The text goes back to the page as JSON, which must be UTF-8; a service's
// body or a reader message quoting its bytes may not be.
std::string learner_text(std::string_view text) {
  // The repair happens only where text leaves for the learner: service error bodies and the JSON
  // reader's messages.
  return text::repair_utf8(text);
}

Result<json> parse_reply(std::string_view body) {
  bool too_deep = false;
  // Containers below the limit are discarded as they open, so the tree that
  // is built never grows deeper than the limit, whatever the body holds.
  const json::parser_callback_t keep = [&too_deep](int depth, json::parse_event_t event, json&) {
    const bool opens =
        event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
    // The outermost container opens at depth 0. With kMaxReplyDepth at 512, the 512th nested array
    // opens at depth 511 and is kept, and a 513th at depth 512 is cut and flagged. This matches
    // the test that reads 512 levels but refuses 513.
    if (!opens || depth < kMaxReplyDepth) return true;
    too_deep = true;
    return false;
  };
  try {
    json value = json::parse(body, keep);
    // This is checked only after a parse that did not throw. A body that is both too deep and
    // malformed yields the reader's syntax error instead, as the deep-then-"x" test expects.
    if (too_deep) {
      return fail("The AI service's reply is nested more than " + std::to_string(kMaxReplyDepth) +
                  " levels deep.");
    }
    return value;
  } catch (const json::exception& error) {
    // The reader's message may quote bytes of the body, so it is repaired before being returned.
    return fail(learner_text(error.what()));
  }
}

// The system message comes first, then the user message. The OpenAI-style and Ollama bodies share
// this shape, while Anthropic and Gemini carry the system prompt elsewhere.
json exchange_messages(const Exchange& exchange) {
  return json::array({
      {{"role", "system"}, {"content", std::string(exchange.system_prompt)}},
      {{"role", "user"}, {"content", std::string(exchange.user_prompt)}},
  });
}

// The "text" strings of the blocks that have one, joined by line feeds.
std::string joined_texts(const json& blocks) {
  std::string joined;
  bool first = true;
  for (const auto& block : blocks) {
    // Blocks that are not objects, or whose "text" is missing or not a string, are skipped without
    // adding a separator. For example, text "A", an inlineData part and text "B" give "A\nB".
    if (!block.is_object()) continue;
    const auto found = block.find("text");
    if (found == block.end() || !found->is_string()) continue;
    if (!first) joined += '\n';
    joined += found->get_ref<const std::string&>();
    first = false;
  }
  return joined;
}

// Returns nullptr instead of throwing when value is not an object or lacks key, so the readers can
// chain lookups over any reply shape.
const json* member(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

// These are the RFC 3986 unreserved characters. Everything else, '/' included, is percent-encoded.
bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Encodes byte by byte, so a multi-byte UTF-8 character becomes one %XX per byte. For example, "a
// b" becomes "a%20b" and "/" becomes "%2F", which keeps the whole model name inside one path
// segment.
std::string percent_encode_segment(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char ch : segment) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      encoded += ch;
    } else {
      encoded += '%';
      // The high nibble comes first, in upper-case hex: '?' (0x3F) becomes "%3F" and ':' (0x3A)
      // becomes "%3A".
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  return encoded;
}

}  // namespace

// headers is taken by value so a Content-Type can be appended without touching the caller's list.
Result<json> post_json(platform::HttpClient& http, const std::string& url, Headers headers,
                       const json& body) {
  // A Content-Type already present, in any letter case, is kept exactly as given. The test checks
  // that a caller's charset variant reaches the server unchanged, as the only such header.
  const bool has_type = std::ranges::any_of(
      headers, [](const auto& header) { return iequals(header.first, "Content-Type"); });
  if (!has_type) headers.emplace_back("Content-Type", "application/json");
  platform::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = std::move(headers);
  // Replacing stray bytes keeps dump() from throwing on text that was never
  // checked; everything this program builds is already UTF-8.
  request.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  request.timeout = kRequestTimeout;
  // A transport failure passes the client's error on unchanged. Only a received response goes on
  // to the status and JSON checks.
  auto response = http.send(request);
  if (!response) return fail(std::move(response.error()));
  return read_json_reply(*response);
}

Result<json> read_json_reply(const platform::HttpResponse& response) {
  // Any status outside 200–299 is an error, redirects such as 302 included. The status line shows
  // just the number when there is no reason phrase, e.g. "(529)".
  if (response.status < 200 || response.status > 299) {
    std::string status = platform::status_line(response.status);
    std::string body = learner_text(response.body);
    std::string text = "The selected AI service returned an error (" + status + "): " + body;
    // The status and the repaired body are also attached as named parameters. A caller can then
    // read {"status", "429 Too Many Requests"} without parsing the text.
    return fail(errc::kAiServiceError, std::move(text),
                {{"status", std::move(status)}, {"body", std::move(body)}});
  }
  return parse_reply(response.body);
}

std::optional<std::string> json_text_at(const json& value,
                                        const std::vector<std::string_view>& path) {
  const json* at = &value;
  for (std::string_view segment : path) {
    // Only one leading '+' is dropped before the digit test. "+0" therefore indexes like "0",
    // while "++1" leaves "+1", which is not all digits and is looked up as a key.
    std::string_view digits = segment.starts_with('+') ? segment.substr(1) : segment;
    // A segment made only of digits is always an index. "0" against an object fails; it does not
    // read a key named "0".
    const bool is_index =
        !digits.empty() && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
    if (is_index) {
      std::size_t index = 0;
      const auto [end, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), index);
      // from_chars fails on overflow, so a twenty-digit index gives nullopt instead of wrapping.
      // Leading zeros parse, so "01" is index 1.
      if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
      if (!at->is_array() || index >= at->size()) return std::nullopt;
      at = &(*at)[index];
    } else {
      at = member(*at, segment);
      if (at == nullptr) return std::nullopt;
    }
  }
  // Only a string at the end counts. Null, numbers and objects give nullopt, and an empty path
  // returns the value itself only when that value is a string.
  if (!at->is_string()) return std::nullopt;
  return at->get<std::string>();
}

// Only the first choice is read. An empty string content is a valid answer, while a null or absent
// content is reported as missing.
Result<std::string> openai_answer(const json& reply) {
  auto text = json_text_at(reply, {"choices", "0", "message", "content"});
  if (!text) return fail("Provider response did not include message content.");
  return std::move(*text);
}

Result<std::string> ollama_answer(const json& reply) {
  auto text = json_text_at(reply, {"message", "content"});
  if (!text) return fail("Ollama response did not include message content.");
  return std::move(*text);
}

// Claude's non-text blocks, such as tool_use, are skipped.
Result<std::string> anthropic_answer(const json& reply) {
  const json* content = member(reply, "content");
  if (content == nullptr || !content->is_array()) {
    return fail("Claude response did not include content.");
  }
  std::string joined = joined_texts(*content);
  // Blankness is judged on the trimmed text, but the untrimmed text is returned, so "\n Kept \n"
  // comes back as is.
  if (text::trim(joined).empty()) return fail("Claude response did not include text content.");
  return joined;
}

// Only the first candidate is read. A missing, empty or non-array candidates list, a candidate
// without content, and content without a parts array all give the same content-parts error.
Result<std::string> gemini_answer(const json& reply) {
  const json* candidates = member(reply, "candidates");
  const json* content = candidates != nullptr && candidates->is_array() && !candidates->empty()
                            ? member((*candidates)[0], "content")
                            : nullptr;
  const json* parts = content != nullptr ? member(*content, "parts") : nullptr;
  if (parts == nullptr || !parts->is_array()) {
    return fail("Gemini response did not include content parts.");
  }
  std::string joined = joined_texts(*parts);
  if (text::trim(joined).empty()) return fail("Gemini response did not include text content.");
  return joined;
}

// An unknown id, or a service whose format is not the OpenAI chat format, gives nullopt. The path
// is appended to base with no separator added.
std::optional<std::string> openai_compatible_endpoint(std::string_view service,
                                                      std::string_view base) {
  const AiService* row = find_ai_service(service);
  if (row == nullptr || row->format != WireFormat::kOpenAiChat) return std::nullopt;
  return std::string(base) + std::string(row->request_path);
}

std::string gemini_endpoint(std::string_view base, std::string_view model) {
  std::string_view cleaned = text::trim(model);
  // Only one "models/" is removed, after trimming. "models/models/x" keeps its second prefix,
  // which is then encoded as "models%2Fx".
  if (cleaned.starts_with("models/")) cleaned.remove_prefix(7);
  std::string path(service_of_format(WireFormat::kGeminiGenerateContent).request_path);
  // The 7-character placeholder is replaced by the encoded model. For example, "../../v1/files"
  // becomes "..%2F..%2Fv1%2Ffiles", so the whole model stays in the one segment.
  path.replace(path.find("{model}"), 7, percent_encode_segment(cleaned));
  return std::string(base) + path;
}

namespace {

// Each format's request, shared by the whole and the streamed form: the
// streamed one is the same exchange asking for a stream.
json openai_body(const Exchange& exchange) {
  // The streamed form adds "stream": true to this same object after it is built.
  return {{"model", std::string(exchange.model)}, {"messages", exchange_messages(exchange)}};
}

// The key goes out as "Bearer <key>" in the format's key header. An optional extra header, such as
// OpenRouter's title, follows it.
Headers openai_headers(std::string_view key,
                       const std::optional<std::pair<std::string, std::string>>& extra_header) {
  Headers headers{{std::string(service_of_format(WireFormat::kOpenAiChat).key_header),
                   "Bearer " + std::string(key)}};
  if (extra_header) headers.push_back(*extra_header);
  return headers;
}

Headers anthropic_headers(std::string_view key) {
  return {
      {std::string(service_of_format(WireFormat::kAnthropicMessages).key_header), std::string(key)},
      {"anthropic-version", "2023-06-01"}};
}

// Anthropic takes the system prompt as a top-level field, and only the user turn goes in messages.
json anthropic_body(const Exchange& exchange) {
  return {
      {"model", std::string(exchange.model)},
      {"max_tokens", 1200},
      {"system", std::string(exchange.system_prompt)},
      {"messages",
       json::array({{{"role", "user"}, {"content", std::string(exchange.user_prompt)}}})},
  };
}

Headers gemini_headers(std::string_view key) {
  return {{std::string(service_of_format(WireFormat::kGeminiGenerateContent).key_header),
           std::string(key)}};
}

// The model is not in Gemini's body but in its URL. The system prompt goes in systemInstruction
// and the user prompt is the single turn in contents.
json gemini_body(const Exchange& exchange) {
  return {
      {"systemInstruction",
       {{"parts", json::array({{{"text", std::string(exchange.system_prompt)}}})}}},
      {"contents",
       json::array({{{"role", "user"},
                     {"parts", json::array({{{"text", std::string(exchange.user_prompt)}}})}}})},
      {"generationConfig", {{"maxOutputTokens", 1200}}},
  };
}

// stream is written explicitly in both forms: false for ollama_chat and true for streamed_request.
json ollama_body(const Exchange& exchange, bool stream) {
  return {{"model", std::string(exchange.model)},
          {"stream", stream},
          {"messages", exchange_messages(exchange)}};
}

// Ollama sends no key, so it has no header helper; only the content type is sent.
std::string ollama_url(std::string_view base) {
  return std::string(base) + std::string(service_of_format(WireFormat::kOllamaChat).request_path);
}

}  // namespace

// endpoint is used as the full URL, unlike the other adapters, which append their path to a base.
Result<std::string> openai_compatible_chat(
    platform::HttpClient& http, const std::string& endpoint, std::string_view key,
    const Exchange& exchange,
    const std::optional<std::pair<std::string, std::string>>& extra_header) {
  auto reply = post_json(http, endpoint, openai_headers(key, extra_header), openai_body(exchange));
  if (!reply) return fail(std::move(reply.error()));
  return openai_answer(*reply);
}

Result<std::string> anthropic_messages(platform::HttpClient& http, const std::string& base,
                                       std::string_view key, const Exchange& exchange) {
  const AiService& service = service_of_format(WireFormat::kAnthropicMessages);
  auto reply = post_json(http, base + std::string(service.request_path), anthropic_headers(key),
                         anthropic_body(exchange));
  if (!reply) return fail(std::move(reply.error()));
  return anthropic_answer(*reply);
}

Result<std::string> gemini_generate_content(platform::HttpClient& http, const std::string& base,
                                            std::string_view key, const Exchange& exchange) {
  auto reply = post_json(http, gemini_endpoint(base, exchange.model), gemini_headers(key),
                         gemini_body(exchange));
  if (!reply) return fail(std::move(reply.error()));
  return gemini_answer(*reply);
}

// Passing an empty header list leaves post_json to supply only the JSON content type.
Result<std::string> ollama_chat(platform::HttpClient& http, const std::string& base,
                                const Exchange& exchange) {
  auto reply = post_json(http, ollama_url(base), {}, ollama_body(exchange, false));
  if (!reply) return fail(std::move(reply.error()));
  return ollama_answer(*reply);
}

// Builds the whole-request URL first, so trimming and encoding are shared, then swaps its final
// ":generateContent" for the streaming method with alt=sse. The encoded model holds no raw ':', so
// the last match is the method.
std::string gemini_stream_endpoint(std::string_view base, std::string_view model) {
  std::string url = gemini_endpoint(base, model);
  url.replace(url.rfind(":generateContent"), std::string_view(":generateContent").size(),
              ":streamGenerateContent?alt=sse");
  return url;
}

// Whole and streamed requests differ only where this switch says. OpenAI and Anthropic bodies gain
// "stream": true, Gemini gets the stream URL with an unchanged body, and Ollama gets stream true.
// Nothing is sent here.
platform::HttpRequest streamed_request(const AiService& service, std::string_view base,
                                       std::string_view key, const Exchange& exchange) {
  std::string url;
  Headers headers;
  json body;
  switch (service.format) {
    case WireFormat::kOpenAiChat: {
      std::optional<std::pair<std::string, std::string>> extra;
      // An empty extra_header name in the service record means none. Otherwise the name and value
      // pair is passed on as the whole OpenAI adapter would take it.
      if (!service.extra_header.empty()) {
        extra.emplace(std::string(service.extra_header), std::string(service.extra_header_value));
      }
      url = std::string(base) + std::string(service.request_path);
      headers = openai_headers(key, extra);
      body = openai_body(exchange);
      body["stream"] = true;
      break;
    }
    case WireFormat::kAnthropicMessages:
      url = std::string(base) + std::string(service.request_path);
      headers = anthropic_headers(key);
      body = anthropic_body(exchange);
      body["stream"] = true;
      break;
    case WireFormat::kGeminiGenerateContent:
      url = gemini_stream_endpoint(base, exchange.model);
      headers = gemini_headers(key);
      body = gemini_body(exchange);
      break;
    case WireFormat::kOllamaChat:
      url = ollama_url(base);
      body = ollama_body(exchange, true);
      break;
  }
  // This is appended without post_json's check, because none of the header sets built above
  // contains a Content-Type.
  headers.emplace_back("Content-Type", "application/json");
  platform::HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = std::move(headers);
  // This is the same replacing dump as in post_json, so stray bytes in a prompt do not throw here
  // either.
  request.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  request.timeout = kRequestTimeout;
  return request;
}

}  // namespace orvane::ai
