// The four adapters against loopback stand-ins of the services: the request
// as the server saw it, where the answer is read in each reply, and what a
// failing or misbehaving service turns into.
#include "ai/wire_formats.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/linux/curl_http_client.h"
#include "support/ai_standins.h"
#include "text/unicode.h"

namespace orvane::ai {
namespace {

using nlohmann::json;
using orvane::test_support::AiStandin;
using orvane::test_support::RecordedRequest;
using orvane::test_support::StandinReply;
using orvane::test_support::WireFormat;
using namespace std::chrono_literals;

// Both prompts carry line feeds and bytes above 0x7F, and the tests check that they reach each
// body exactly.
constexpr std::string_view kSystem = "You are a tutor.\nStay grounded.";
constexpr std::string_view kUser = "Task: Chat\n\nInput:\nWhat is entropy? \xC3\xA9\n";

// The JSON reader's own message for a body that is not JSON.
std::string reader_error(std::string_view body) {
  // Produces nlohmann::json's exact message for body, so expected errors match the library's
  // wording. "parsed" means the body was valid.
  try {
    const json parsed = json::parse(body);
  } catch (const json::exception& error) {
    return error.what();
  }
  return "parsed";
}

// The keys "0" and "+" are present in the parsed value so the cases can show when a segment is a
// key and when it is an index.
TEST(JsonTextAt, WalksKeysAndIndexes) {
  const json value = json::parse(R"({
    "choices": [{"message": {"content": "hi"}}],
    "list": ["a", "b"], "number": 5, "0": "zero key", "object": {"1": "one"}, "+": "plus key"
  })");
  struct Case {
    std::vector<std::string_view> path;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {{"choices", "0", "message", "content"}, "hi"},
      {{"choices", "+0", "message", "content"}, "hi"},
      {{"list", "1"}, "b"},
      {{"list", "01"}, "b"},
      {{"list", "2"}, std::nullopt},                        // past the end
      {{"list", "99999999999999999999999"}, std::nullopt},  // no such index
      {{"list", "-1"}, std::nullopt},                       // a key, and lists have none
      {{"list", "++1"}, std::nullopt},
      {{"0"}, std::nullopt},  // digits index, and an object is no array
      {{"object", "1"}, std::nullopt},
      {{"+"}, "plus key"},         // "+" without digits is a key
      {{"number"}, std::nullopt},  // not a string
      {{"choices", "0", "message"}, std::nullopt},
      {{"missing"}, std::nullopt},
      {{"list", "0", "deeper"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string joined;
    // Shows the failing path in the message, with segments joined by slashes.
    for (auto segment : c.path) joined += std::string(segment) + "/";
    EXPECT_EQ(json_text_at(value, c.path), c.text) << joined;
  }
  // An empty path over a string returns that string; over the object above it gives nullopt.
  EXPECT_EQ(json_text_at(json("top"), {}), "top");
}

TEST(ReplyReaders, ReadTheAnswerOrNameWhatIsMissing) {
  using Reader = std::function<Result<std::string>(const json&)>;
  struct Case {
    const char* name;
    Reader read;
    const char* reply;
    Result<std::string> answer;
  };
  // Wrapping the four readers in one std::function type lets a single table hold them all.
  const Reader openai = openai_answer, ollama = ollama_answer, claude = anthropic_answer,
               gemini = gemini_answer;
  // Wraps an error text as a failed Result, so expected failures compare with EXPECT_EQ just like
  // answers.
  const auto missing = [](const char* text) { return Result<std::string>(fail(text)); };
  const char* kNoMessage = "Provider response did not include message content.";
  const char* kNoOllama = "Ollama response did not include message content.";
  const char* kNoContent = "Claude response did not include content.";
  const char* kNoClaudeText = "Claude response did not include text content.";
  const char* kNoParts = "Gemini response did not include content parts.";
  const char* kNoGeminiText = "Gemini response did not include text content.";
  const Case cases[] = {
      {"openai", openai, R"({"choices":[{"message":{"content":" An answer. "}}]})", " An answer. "},
      {"openai empty content", openai, R"({"choices":[{"message":{"content":""}}]})", ""},
      {"openai null content", openai, R"({"choices":[{"message":{"content":null}}]})",
       missing(kNoMessage)},
      {"openai no choices", openai, R"({"choices":[]})", missing(kNoMessage)},
      {"openai error object", openai, R"({"error":{"message":"quota"}})", missing(kNoMessage)},
      {"openai array reply", openai, R"([1,2])", missing(kNoMessage)},
      {"ollama", ollama, R"({"message":{"role":"assistant","content":"Local."},"done":true})",
       "Local."},
      {"ollama empty", ollama, R"({"message":{"content":""}})", ""},
      {"ollama error", ollama, R"({"error":"model not found"})", missing(kNoOllama)},
      {"claude", claude, R"({"content":[{"type":"text","text":"One."}]})", "One."},
      {"claude tool use between texts", claude,
       R"({"content":[{"type":"text","text":"Before."},
                      {"type":"tool_use","id":"t","name":"n","input":{}},
                      {"type":"text","text":"After."}]})",
       "Before.\nAfter."},
      {"claude untrimmed", claude, R"({"content":[{"type":"text","text":"\n Kept \n"}]})",
       "\n Kept \n"},
      {"claude blank texts", claude,
       R"({"content":[{"type":"text","text":"  "},{"type":"text","text":"\u3000\n"}]})",
       missing(kNoClaudeText)},
      {"claude no text blocks", claude, R"({"content":[{"type":"tool_use"},7,"text"]})",
       missing(kNoClaudeText)},
      {"claude empty", claude, R"({"content":[]})", missing(kNoClaudeText)},
      {"claude content not a list", claude, R"({"content":"text"})", missing(kNoContent)},
      {"claude error object", claude, R"({"type":"error","error":{"type":"overloaded_error"}})",
       missing(kNoContent)},
      {"gemini", gemini,
       R"({"candidates":[{"content":{"parts":[{"text":"A"},{"inlineData":{}},{"text":"B"}]}}]})",
       "A\nB"},
      {"gemini only first candidate", gemini,
       R"({"candidates":[{"content":{"parts":[{"text":"first"}]}},
                         {"content":{"parts":[{"text":"second"}]}}]})",
       "first"},
      {"gemini blank", gemini, R"({"candidates":[{"content":{"parts":[{"text":" "}]}}]})",
       missing(kNoGeminiText)},
      {"gemini no parts", gemini, R"({"candidates":[{"content":{"role":"model"}}]})",
       missing(kNoParts)},
      {"gemini parts not a list", gemini, R"({"candidates":[{"content":{"parts":{}}}]})",
       missing(kNoParts)},
      {"gemini no content", gemini, R"({"candidates":[{"finishReason":"SAFETY"}]})",
       missing(kNoParts)},
      {"gemini no candidates", gemini, R"({"candidates":[]})", missing(kNoParts)},
      {"gemini blocked prompt", gemini, R"({"promptFeedback":{"blockReason":"SAFETY"}})",
       missing(kNoParts)},
  };
  // Each reply is parsed here, so only the readers are under test and read_json_reply plays no
  // part.
  for (const auto& c : cases) EXPECT_EQ(c.read(json::parse(c.reply)), c.answer) << c.name;
}

TEST(GeminiEndpoint, ModelIsTrimmedStrippedOfOnePrefixAndOneSegment) {
  // The base "B" keeps the expected URLs short. Each model is trimmed, loses at most one "models/"
  // and is encoded as one segment.
  const std::pair<std::string_view, std::string> cases[] = {
      {"gemini-2.0-flash", "B/v1beta/models/gemini-2.0-flash:generateContent"},
      {"models/gemini-2.0-flash", "B/v1beta/models/gemini-2.0-flash:generateContent"},
      {" models/gemini-2.0-flash\n", "B/v1beta/models/gemini-2.0-flash:generateContent"},
      {"models/models/x", "B/v1beta/models/models%2Fx:generateContent"},
      {"tuned/a b?c#d:e", "B/v1beta/models/tuned%2Fa%20b%3Fc%23d%3Ae:generateContent"},
      {"../../v1/files", "B/v1beta/models/..%2F..%2Fv1%2Ffiles:generateContent"},
      {"gémini_1.5~x", "B/v1beta/models/g%C3%A9mini_1.5~x:generateContent"},
  };
  for (const auto& [model, url] : cases) EXPECT_EQ(gemini_endpoint("B", model), url) << model;
}

TEST(OpenAiCompatibleEndpoint, ServicePaths) {
  // All three services share one format, yet each has its own path. A service of another format
  // gives nullopt.
  EXPECT_EQ(openai_compatible_endpoint("openai", "https://o"), "https://o/v1/chat/completions");
  EXPECT_EQ(openai_compatible_endpoint("deepseek", "https://d"), "https://d/chat/completions");
  EXPECT_EQ(openai_compatible_endpoint("openrouter", "https://r"),
            "https://r/api/v1/chat/completions");
  EXPECT_EQ(openai_compatible_endpoint("claude", "https://c"), std::nullopt);
}

class WireFormatsTest : public ::testing::Test {
 protected:
  // Short enough that a stalled stand-in costs seconds, not the 45 of a
  // real request.
  platform::CurlHttpClient http_{{.ca_file = {}, .timeout_cap = 2s}};
  const Exchange exchange_{"model-x", kSystem, kUser};

  // The system-then-user array expected in the OpenAI-compatible and Ollama bodies.
  static json chat_messages() {
    return json::array(
        {{{"role", "system"}, {"content", kSystem}}, {{"role", "user"}, {"content", kUser}}});
  }
};

TEST_F(WireFormatsTest, EachAdapterSendsItsRequestAndReadsItsReply) {
  AiStandin openai(WireFormat::kOpenAiCompatible);
  AiStandin claude(WireFormat::kAnthropic);
  AiStandin gemini(WireFormat::kGemini);
  AiStandin ollama(WireFormat::kOllama);
  // A recognisable key, so the search at the end can find it anywhere in the request.
  const std::string key = "sk-test-0123";
  const std::pair<std::string, std::string> title{kOpenRouterTitleHeader, kOpenRouterTitle};
  struct Case {
    const char* name;
    AiStandin& server;
    std::function<Result<std::string>()> call;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // beyond Content-Type
    json body;
  };
  const json openai_body = {{"model", "model-x"}, {"messages", chat_messages()}};
  const Case cases[] = {
      {"openai",
       openai,
       [&] {
         return openai_compatible_chat(
             http_, *openai_compatible_endpoint("openai", openai.base_url()), key, exchange_);
       },
       "/v1/chat/completions",
       {{"Authorization", "Bearer " + key}},
       openai_body},
      {"deepseek",
       openai,
       [&] {
         return openai_compatible_chat(
             http_, *openai_compatible_endpoint("deepseek", openai.base_url()), key, exchange_);
       },
       "/chat/completions",
       {{"Authorization", "Bearer " + key}},
       openai_body},
      {"openrouter",
       openai,
       [&] {
         return openai_compatible_chat(http_,
                                       *openai_compatible_endpoint("openrouter", openai.base_url()),
                                       key, exchange_, title);
       },
       "/api/v1/chat/completions",
       {{"Authorization", "Bearer " + key}, {"X-Title", "Orvane Tutor Desktop"}},
       openai_body},
      {"claude",
       claude,
       [&] { return anthropic_messages(http_, claude.base_url(), key, exchange_); },
       "/v1/messages",
       {{"x-api-key", key}, {"anthropic-version", "2023-06-01"}},
       {{"model", "model-x"},
        {"max_tokens", 1200},
        {"system", kSystem},
        {"messages", {{{"role", "user"}, {"content", kUser}}}}}},
      {"gemini",
       gemini,
       [&] { return gemini_generate_content(http_, gemini.base_url(), key, exchange_); },
       "/v1beta/models/model-x:generateContent",
       {{"x-goog-api-key", key}},
       {{"systemInstruction", {{"parts", {{{"text", kSystem}}}}}},
        {"contents", {{{"role", "user"}, {"parts", {{{"text", kUser}}}}}}},
        {"generationConfig", {{"maxOutputTokens", 1200}}}}},
      {"ollama",
       ollama,
       [&] { return ollama_chat(http_, ollama.base_url(), exchange_); },
       "/api/chat",
       {},
       {{"model", "model-x"}, {"stream", false}, {"messages", chat_messages()}}},
  };
  for (const auto& c : cases) {
    c.server.clear_requests();
    c.server.reply(StandinReply::text(std::string("Answer from ") + c.name));
    if (&c.server != &ollama) c.server.require_key(key);
    const auto answer = c.call();
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    EXPECT_EQ(*answer, std::string("Answer from ") + c.name);

    const auto seen = c.server.requests();
    ASSERT_EQ(seen.size(), 1u) << c.name;
    const RecordedRequest& request = seen[0];
    EXPECT_EQ(request.method, "POST") << c.name;
    EXPECT_EQ(request.target, c.target) << c.name;
    EXPECT_EQ(request.header("Content-Type"), "application/json") << c.name;
    for (const auto& [name, value] : c.headers) {
      EXPECT_EQ(request.header(name), value) << c.name << " " << name;
    }
    // Bodies are compared as parsed JSON, so key order and spacing do not matter.
    EXPECT_EQ(request.json(), c.body) << c.name << ": " << request.body;
    // The key travels in its header and nowhere else.
    for (const auto& [name, value] : request.headers) {
      if (value.find(key) == std::string::npos) continue;
      EXPECT_TRUE(name == "Authorization" || name == "x-api-key" || name == "x-goog-api-key")
          << c.name << " " << name;
    }
    // Besides its header, the key must appear neither in the body nor in the request target.
    EXPECT_EQ(request.body.find(key), std::string::npos) << c.name;
    EXPECT_EQ(request.target.find(key), std::string::npos) << c.name;
  }
}

TEST_F(WireFormatsTest, GeminiModelsPrefixIsRemovedOnce) {
  AiStandin gemini(WireFormat::kGemini);
  for (const char* model : {"gemini-2.0-flash", "models/gemini-2.0-flash",
                            " models/gemini-2.0-flash ", "models/models/gemini-2.0-flash"}) {
    gemini.clear_requests();
    const auto answer =
        gemini_generate_content(http_, gemini.base_url(), "k", {model, kSystem, kUser});
    ASSERT_TRUE(answer) << model << ": " << answer.error();
    ASSERT_EQ(gemini.requests().size(), 1u);
    // Only the doubled prefix keeps one "models/", which is then encoded with its slash as "%2F".
    const bool twice = std::string_view(model).starts_with("models/models/");
    EXPECT_EQ(gemini.requests()[0].target,
              twice ? "/v1beta/models/models%2Fgemini-2.0-flash:generateContent"
                    : "/v1beta/models/gemini-2.0-flash:generateContent")
        << model;
  }
}

TEST_F(WireFormatsTest, KeyWithALineFeedIsRefusedWithNothingSent) {
  AiStandin openai(WireFormat::kOpenAiCompatible);
  AiStandin claude(WireFormat::kAnthropic);
  AiStandin gemini(WireFormat::kGemini);
  const std::string key = "sk-first-line\nsk-second-line";
  const Result<std::string> results[] = {
      openai_compatible_chat(http_, openai.base_url() + "/v1/chat/completions", key, exchange_),
      anthropic_messages(http_, claude.base_url(), key, exchange_),
      gemini_generate_content(http_, gemini.base_url(), key, exchange_),
  };
  for (const auto& result : results) EXPECT_EQ(result, fail("failed to parse header value"));
  EXPECT_TRUE(openai.requests().empty());
  EXPECT_TRUE(claude.requests().empty());
  EXPECT_TRUE(gemini.requests().empty());
}

TEST_F(WireFormatsTest, ServiceErrorsAndBadBodiesBecomeErrorTexts) {
  AiStandin server(WireFormat::kOpenAiCompatible);
  const std::string url = server.base_url() + "/v1/chat/completions";
  const std::string rate_limited =
      R"({"error":{"message":"Rate limit reached","type":"requests","code":"rate_limit_exceeded"}})";
  const std::string html = "<!doctype html><html><body>Bad gateway</body></html>";
  // 100000 brackets open and then close, far past the 512-level limit. The case checks that such a
  // body yields the depth error text.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  struct Case {
    const char* name;
    StandinReply reply;
    std::string error;
  };
  // A 529 has no reason phrase, and a 302 is reported, not followed. An invalid byte in an error
  // body is repaired before it is quoted. A 2xx body is parsed whatever its content type, so HTML
  // and empty bodies give the reader's own text.
  const Case cases[] = {
      {"429 with JSON", StandinReply::with_body(429, rate_limited),
       "The selected AI service returned an error (429 Too Many Requests): " + rate_limited},
      {"401 HTML", StandinReply::with_body(401, html, "text/html"),
       "The selected AI service returned an error (401 Unauthorized): " + html},
      {"unknown status, empty body", StandinReply::with_body(529, ""),
       "The selected AI service returned an error (529): "},
      {"redirect", StandinReply::with_body(302, "", "text/plain", {{"Location", "http://x/"}}),
       "The selected AI service returned an error (302 Found): "},
      {"error body not UTF-8", StandinReply::with_body(500, "bad \xFF byte"),
       "The selected AI service returned an error (500 Internal Server Error): bad \xEF\xBF\xBD "
       "byte"},
      {"200 with HTML", StandinReply::with_body(200, html, "text/html"), reader_error(html)},
      {"200 empty", StandinReply::with_body(200, ""), reader_error("")},
      {"200 truncated JSON", StandinReply::with_body(200, R"({"choices":[)"),
       reader_error(R"({"choices":[)")},
      {"200 deep JSON", StandinReply::with_body(200, deep),
       "The AI service's reply is nested more than 512 levels deep."},
      {"200 error object", StandinReply::with_body(200, R"({"error":{"message":"no"}})"),
       "Provider response did not include message content."},
  };
  for (const auto& c : cases) {
    server.reply(c.reply);
    EXPECT_EQ(openai_compatible_chat(http_, url, "k", exchange_), fail(c.error)) << c.name;
  }
}

// After each broken transfer the same client must succeed on the next call, so no failure leaves
// state behind that spoils the following request.
TEST_F(WireFormatsTest, BrokenTransfersEndInAnErrorAndTheNextCallWorks) {
  AiStandin server(WireFormat::kAnthropic);
  const std::string not_utf8 = "{\"content\":[{\"type\":\"text\",\"text\":\"caf\xE9\"}]}";
  struct Case {
    const char* name;
    StandinReply reply;
    std::string error_start;
  };
  // One byte over kMaxHttpReplyBytes is enough to hit the size limit. The trickle and silent cases
  // end on the fixture's 2 s cap with libcurl's time-out message.
  const Case cases[] = {
      {"not UTF-8", StandinReply::with_body(200, not_utf8), "[json.exception.parse_error.101]"},
      {"huge", StandinReply::huge(platform::kMaxHttpReplyBytes + 1, false),
       std::string(platform::kReplyTooLargeError)},
      {"dropped", StandinReply::dropped(R"({"content":[{"type":"text","text":"half"}]})"),
       "transfer closed with"},
      {"trickle", StandinReply::trickle(R"({"content":[{"type":"text","text":"slow"}]})"),
       "Operation timed out after"},
      {"silent", StandinReply::text("late").after(30s), "Operation timed out after"},
  };
  for (const auto& c : cases) {
    server.reply(c.reply);
    const auto answer = anthropic_messages(http_, server.base_url(), "k", exchange_);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_TRUE(answer.error().starts_with(c.error_start)) << c.name << ": " << answer.error();
    // The error text goes back to the page as JSON, so even an error quoting a stray byte must be
    // valid UTF-8.
    EXPECT_TRUE(text::is_valid_utf8(answer.error())) << c.name;

    server.reply(StandinReply::text("Recovered."));
    EXPECT_EQ(anthropic_messages(http_, server.base_url(), "k", exchange_), "Recovered.") << c.name;
  }
}

TEST(ReadJsonReply, NestingUpToTheLimitIsRead) {
  // Builds depth nested arrays around 1. Exactly kMaxReplyDepth levels are read, and one more is
  // refused.
  const auto nested = [](int depth) {
    return std::string(depth, '[') + "1" + std::string(depth, ']');
  };
  EXPECT_TRUE(read_json_reply({200, nested(kMaxReplyDepth)}));
  EXPECT_FALSE(read_json_reply({200, nested(kMaxReplyDepth + 1)}));
  // kMaxReplyDepth + 1 nested objects show that objects face the same limit as arrays and give the
  // exact depth message.
  const std::string objects = [] {
    std::string text;
    for (int i = 0; i <= kMaxReplyDepth; ++i) text += R"({"a":)";
    return text + "1" + std::string(kMaxReplyDepth + 1, '}');
  }();
  EXPECT_EQ(read_json_reply({200, objects}),
            fail("The AI service's reply is nested more than 512 levels deep."));
  // A syntax error after the deep part is still the reader's own text.
  EXPECT_EQ(read_json_reply({200, nested(100'000) + "x"}),
            fail(reader_error(nested(100'000) + "x")));
}

// The client as post_json drives it: one POST, the 45-second limit, and the
// JSON content type added only when the caller did not set one.
class RecordingClient final : public platform::HttpClient {
 public:
  explicit RecordingClient(platform::HttpClient& real) : real_(real) {}
  Result<platform::HttpResponse> send(const platform::HttpRequest& request) override {
    sent.push_back(request);
    return real_.send(request);
  }
  std::vector<platform::HttpRequest> sent;

 private:
  // Held by reference, not owned, so the wrapped client must outlive this one.
  platform::HttpClient& real_;
};

TEST_F(WireFormatsTest, PostJsonPostsWithTheServiceTimeOutAndOneContentType) {
  AiStandin server(WireFormat::kOllama);
  RecordingClient recording(http_);
  const json body = {{"model", "m"}, {"stream", false}, {"messages", json::array()}};
  ASSERT_TRUE(post_json(recording, server.base_url() + "/api/chat", {}, body));
  // The lower-case name still counts as a Content-Type, so post_json adds none and the charset
  // value travels unchanged.
  ASSERT_TRUE(post_json(recording, server.base_url() + "/api/chat",
                        {{"content-type", "application/json; charset=utf-8"}}, body));
  ASSERT_EQ(recording.sent.size(), 2u);
  for (const auto& request : recording.sent) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.timeout, 45s);
    // Both requests carry exactly one header: the added one in the first case, the caller's own in
    // the second.
    EXPECT_EQ(request.headers.size(), 1u);
    EXPECT_EQ(json::parse(request.body), body);
  }
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[1].header("Content-Type"), "application/json; charset=utf-8");
}

}  // namespace
}  // namespace orvane::ai
