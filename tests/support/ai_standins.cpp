/*
 * Runs loopback HTTP or HTTPS servers (cpp-httplib) that answer in one of four chat wire formats,
 * plus helpers that make test certificates and find a free port. A test scripts the next reply
 * with reply(), and may require a key or set a model list; all of this is kept in AiStandin::State
 * under one mutex. The server thread calls State::handle for every GET and POST. handle records
 * the request, copies the script, applies any delay, routes by format, checks credentials, and
 * then answers by the script's kind: a fixed body, a byte trickle, a dropped body, a huge body, a
 * formatted stream from stream_events, or a normal JSON reply. Setting the stopping flag in the
 * destructor ends every wait, so delayed, trickled and held-open replies return before the server
 * is joined.
 */
#include "support/ai_standins.h"

#include <httplib.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

#include "platform/child_process.h"

namespace orvane::test_support {
namespace {

// Unordered, and named apart from the fixtures' ordered `Json`: test files are
// compiled several to a translation unit.
using PlainJson = nlohmann::json;
// Stream events keep their keys in the order written, as the services send
// them; named apart for the same reason.
using StreamJson = nlohmann::ordered_json;

// std::ranges::equal is false for different lengths, and casting to unsigned char keeps
// std::tolower defined for bytes above 127.
bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// What the server library adds to a request's headers on its own.
bool is_pseudo_header(std::string_view name) {
  // Leaving these out means the recorded headers hold only what the client sent.
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

// Falls back when the body is not an object or has no string model, for example a body of
// {"model": 3}.
std::string model_of(const PlainJson& body, std::string_view fallback) {
  if (body.is_object() && body.contains("model") && body["model"].is_string()) {
    return body["model"].get<std::string>();
  }
  return std::string(fallback);
}

// Each service's normal reply, as its API reference shows it.
PlainJson normal_reply(WireFormat format, const std::string& model, const std::string& text) {
  // The token counts and ids are fixed, and only the model and the scripted text vary.
  switch (format) {
    case WireFormat::kOpenAiCompatible:
      return {
          {"id", "chatcmpl-standin"},
          {"object", "chat.completion"},
          {"created", 1767225600},
          {"model", model},
          {"choices",
           {{{"index", 0},
             {"message", {{"role", "assistant"}, {"content", text}, {"refusal", nullptr}}},
             {"logprobs", nullptr},
             {"finish_reason", "stop"}}}},
          {"usage", {{"prompt_tokens", 120}, {"completion_tokens", 12}, {"total_tokens", 132}}}};
    case WireFormat::kAnthropic:
      return {{"id", "msg_standin"},
              {"type", "message"},
              {"role", "assistant"},
              {"model", model},
              {"content", {{{"type", "text"}, {"text", text}}}},
              {"stop_reason", "end_turn"},
              {"stop_sequence", nullptr},
              {"usage", {{"input_tokens", 120}, {"output_tokens", 12}}}};
    case WireFormat::kGemini:
      return {{"candidates",
               {{{"content", {{"parts", {{{"text", text}}}}, {"role", "model"}}},
                 {"finishReason", "STOP"},
                 {"index", 0}}}},
              {"usageMetadata",
               {{"promptTokenCount", 120}, {"candidatesTokenCount", 12}, {"totalTokenCount", 132}}},
              {"modelVersion", model}};
    case WireFormat::kOllama:
      return {{"model", model},
              {"created_at", "2026-01-01T00:00:00.000000Z"},
              {"message", {{"role", "assistant"}, {"content", text}}},
              {"done_reason", "stop"},
              {"done", true},
              {"total_duration", 4883583458},
              {"prompt_eval_count", 120},
              {"eval_count", 12}};
  }
  // Reached only for a value outside the four enumerators, and then the reply is JSON null.
  return nullptr;
}

// Each format nests the error differently, and only the Gemini shape carries the HTTP status in
// its body.
PlainJson error_reply(WireFormat format, int status, const std::string& kind,
                      const std::string& message) {
  switch (format) {
    case WireFormat::kOpenAiCompatible:
      return {
          {"error", {{"message", message}, {"type", kind}, {"param", nullptr}, {"code", nullptr}}}};
    case WireFormat::kAnthropic:
      return {{"type", "error"}, {"error", {{"type", kind}, {"message", message}}}};
    case WireFormat::kGemini:
      return {{"error", {{"code", status}, {"message", message}, {"status", kind}}}};
    case WireFormat::kOllama:
      return {{"error", message}};
  }
  return nullptr;
}

// Serves the model list for GET /api/tags until set_models replaces it.
PlainJson default_models() {
  return {{"models",
           {{{"name", "llama3.2:latest"},
             {"model", "llama3.2:latest"},
             {"modified_at", "2026-01-01T00:00:00Z"},
             {"size", 2019393189},
             {"digest", "a80c4f17acd55265feec403c7aef86be0c25983ab279d83f3bcd3abbcb5b8b72"},
             {"details",
              {{"parent_model", ""},
               {"format", "gguf"},
               {"family", "llama"},
               {"families", {"llama"}},
               {"parameter_size", "3.2B"},
               {"quantization_level", "Q4_K_M"}}}}}}};
}

enum class Route { kUnknown, kChat, kTags };

struct Routed {
  Route route = Route::kUnknown;
  std::string model;  // Gemini: from the path
};

// Returns kUnknown, which leads to a 404, for any method and path the format does not serve.
Routed route_of(WireFormat format, const httplib::Request& req) {
  const bool post = req.method == "POST";
  switch (format) {
    case WireFormat::kOpenAiCompatible:
      // Three paths are accepted, so a base URL with or without a /v1 or /api/v1 part reaches the
      // same handler.
      if (post && (req.path == "/v1/chat/completions" || req.path == "/chat/completions" ||
                   req.path == "/api/v1/chat/completions")) {
        return {Route::kChat, {}};
      }
      break;
    case WireFormat::kAnthropic:
      if (post && req.path == "/v1/messages") return {Route::kChat, {}};
      break;
    case WireFormat::kGemini: {
      // regex_match must cover the whole path, and it accepts both the plain and the streaming
      // method; for "/v1beta/models/m:streamGenerateContent" the capture is "m".
      static const std::regex pattern("/v1beta/models/(.+):(stream)?[gG]enerateContent");
      std::smatch match;
      if (post && std::regex_match(req.path, match, pattern)) return {Route::kChat, match[1]};
      break;
    }
    case WireFormat::kOllama:
      if (post && req.path == "/api/chat") return {Route::kChat, {}};
      // Only the Ollama format has a model list route, and it is reached by GET.
      if (req.method == "GET" && req.path == "/api/tags") return {Route::kTags, {}};
      break;
  }
  return {};
}

// Caps each write of a huge body at 64 KiB.
constexpr std::size_t kChunk = 64 * 1024;

// The start of an OpenAI-style reply that is never closed, so a huge body reads as JSON cut short
// inside a long string.
std::string huge_prefix() {
  return R"({"choices":[{"message":{"content":")";
}

// Fills length bytes with 'a' and overlays whatever part of the prefix falls in [offset, offset +
// length), so only chunks near offset 0 carry prefix bytes.
std::string huge_chunk(std::size_t offset, std::size_t length) {
  static const std::string prefix = huge_prefix();
  std::string chunk(length, 'a');
  for (std::size_t i = offset; i < prefix.size() && i < offset + length; ++i) {
    chunk[i - offset] = prefix[i];
  }
  return chunk;
}

// Ignored once per process, so a write to a socket the client has closed returns an error instead
// of killing the test binary.
void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// Checks each PATH entry in order for an executable file, uses /usr/bin:/bin when PATH is unset,
// and throws when nothing is found.
std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    const std::filesystem::path candidate = std::filesystem::path(dirs.substr(0, colon)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
  }
  throw std::runtime_error(name + " not found on PATH (scripts/setup installs it)");
}

}  // namespace

// Each element is one write of the stream. OpenAI-style adds a role chunk, a chunk per piece, a
// finish chunk and [DONE]; Anthropic-style wraps the deltas in named start, ping and stop events;
// Gemini-style sends one CRLF-separated data event per piece with no end marker; Ollama-style
// sends one NDJSON line per piece and a final done line.
std::vector<std::string> stream_events(WireFormat format, const std::string& model,
                                       const std::vector<std::string>& pieces) {
  std::vector<std::string> events;
  const auto sse = [&](const StreamJson& data, const char* name = nullptr,
                       const char* end = "\n\n") {
    // Only named events get an "event:" line, while the OpenAI and Gemini shapes send bare data
    // lines.
    std::string event = name != nullptr ? std::string("event: ") + name + "\n" : "";
    events.push_back(event + "data: " + data.dump() + end);
  };
  switch (format) {
    case WireFormat::kOpenAiCompatible: {
      const auto chunk = [&](const StreamJson& delta, const StreamJson& finish) {
        return StreamJson{
            {"id", "chatcmpl-standin"},
            {"object", "chat.completion.chunk"},
            {"created", 1767225600},
            {"model", model},
            {"choices",
             {{{"index", 0}, {"delta", delta}, {"logprobs", nullptr}, {"finish_reason", finish}}}}};
      };
      // The opening chunk carries the role and empty content, and the finish chunk carries an
      // empty delta with finish_reason "stop", so only the per-piece chunks carry text.
      sse(chunk({{"role", "assistant"}, {"content", ""}, {"refusal", nullptr}}, nullptr));
      for (const auto& piece : pieces) sse(chunk({{"content", piece}}, nullptr));
      sse(chunk(StreamJson::object(), "stop"));
      events.push_back("data: [DONE]\n\n");
      break;
    }
    case WireFormat::kAnthropic:
      sse({{"type", "message_start"},
           {"message",
            {{"id", "msg_standin"},
             {"type", "message"},
             {"role", "assistant"},
             {"content", StreamJson::array()},
             {"model", model},
             {"stop_reason", nullptr},
             {"stop_sequence", nullptr},
             {"usage", {{"input_tokens", 120}, {"output_tokens", 1}}}}}},
          "message_start");
      sse({{"type", "content_block_start"},
           {"index", 0},
           {"content_block", {{"type", "text"}, {"text", ""}}}},
          "content_block_start");
      sse({{"type", "ping"}}, "ping");
      for (const auto& piece : pieces) {
        sse({{"type", "content_block_delta"},
             {"index", 0},
             {"delta", {{"type", "text_delta"}, {"text", piece}}}},
            "content_block_delta");
      }
      sse({{"type", "content_block_stop"}, {"index", 0}}, "content_block_stop");
      sse({{"type", "message_delta"},
           {"delta", {{"stop_reason", "end_turn"}, {"stop_sequence", nullptr}}},
           {"usage", {{"output_tokens", 12}}}},
          "message_delta");
      sse({{"type", "message_stop"}}, "message_stop");
      break;
    case WireFormat::kGemini:
      for (const auto& piece : pieces) {
        sse({{"candidates",
              {{{"content", {{"parts", {{{"text", piece}}}}, {"role", "model"}}}, {"index", 0}}}},
             {"usageMetadata", {{"promptTokenCount", 120}, {"totalTokenCount", 120}}},
             {"modelVersion", model}},
            nullptr, "\r\n\r\n");
      }
      break;
    case WireFormat::kOllama:
      for (const auto& piece : pieces) {
        events.push_back(StreamJson{{"model", model},
                                    {"created_at", "2026-01-01T00:00:00.000000Z"},
                                    {"message", {{"role", "assistant"}, {"content", piece}}},
                                    {"done", false}}
                             .dump() +
                         "\n");
      }
      events.push_back(StreamJson{{"model", model},
                                  {"created_at", "2026-01-01T00:00:00.000000Z"},
                                  {"message", {{"role", "assistant"}, {"content", ""}}},
                                  {"done_reason", "stop"},
                                  {"done", true},
                                  {"total_duration", 4883583458},
                                  {"eval_count", 12}}
                           .dump() +
                       "\n");
      break;
  }
  return events;
}

// Ollama streams newline-delimited JSON, and the other three use server-sent events.
std::string stream_content_type(WireFormat format) {
  return format == WireFormat::kOllama ? "application/x-ndjson" : "text/event-stream";
}

// Matches header names case-insensitively and returns the first match.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

// Parsing without exceptions yields a discarded value for a body that is not JSON.
PlainJson RecordedRequest::json() const {
  return PlainJson::parse(body, nullptr, false);
}

// Sets only the answer; handle wraps it in the format's normal reply.
StandinReply StandinReply::text(std::string answer) {
  StandinReply reply;
  reply.answer = std::move(answer);
  return reply;
}

// Sent as given with its status and headers, but only after routing and the key checks pass.
StandinReply StandinReply::with_body(int status, std::string body, std::string content_type,
                                     Headers headers) {
  StandinReply reply;
  reply.headers = std::move(headers);
  reply.kind = Kind::kBody;
  reply.status = status;
  reply.body = std::move(body);
  reply.content_type = std::move(content_type);
  return reply;
}

StandinReply StandinReply::trickle(std::string body, std::chrono::milliseconds interval) {
  StandinReply reply;
  reply.kind = Kind::kTrickle;
  reply.body = std::move(body);
  reply.byte_interval = interval;
  return reply;
}

// Announces the full length but closes after half the body, with at least one byte written.
StandinReply StandinReply::dropped(std::string body) {
  StandinReply reply;
  reply.kind = Kind::kDropped;
  reply.body = std::move(body);
  return reply;
}

// announce_length chooses between a Content-Length body and a chunked one of the same size.
StandinReply StandinReply::huge(std::size_t bytes, bool announce_length) {
  StandinReply reply;
  reply.kind = Kind::kHuge;
  reply.huge_bytes = bytes;
  reply.announce_length = announce_length;
  return reply;
}

StandinReply StandinReply::streamed(std::vector<std::string> pieces,
                                    std::chrono::milliseconds interval) {
  StandinReply reply;
  reply.kind = Kind::kStreamText;
  reply.pieces = std::move(pieces);
  reply.piece_interval = interval;
  return reply;
}

// The chunks are written exactly as given with this content type, with no framing, no body parsing
// and no route-specific reply.
StandinReply StandinReply::raw_stream(std::vector<std::string> chunks, std::string content_type,
                                      std::chrono::milliseconds interval) {
  StandinReply reply;
  reply.kind = Kind::kRawStream;
  reply.pieces = std::move(chunks);
  reply.content_type = std::move(content_type);
  reply.piece_interval = interval;
  return reply;
}

StandinReply StandinReply::held_open(std::string keep_alive) const {
  StandinReply reply = *this;
  reply.hold_open = true;
  reply.keep_alive = std::move(keep_alive);
  return reply;
}

StandinReply StandinReply::after(std::chrono::milliseconds wait) const {
  StandinReply reply = *this;
  reply.delay = wait;
  return reply;
}

// mkdtemp replaces the XXXXXX with a fresh directory name. openssl then makes a self-signed P-256
// CA, a server key with its signing request, and a server certificate signed by the CA with the
// loopback address and localhost as names, each valid for two days.
TestCertificates::TestCertificates() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvane-tls-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  const std::string openssl = find_program("openssl");
  const auto file = [&](const char* name) { return (dir_ / name).string(); };
  // Read by the third step as the server certificate's extensions.
  std::ofstream(file("server.ext")) << "basicConstraints=CA:FALSE\n"
                                       "keyUsage=critical,digitalSignature\n"
                                       "extendedKeyUsage=serverAuth\n"
                                       "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
  const std::vector<std::vector<std::string>> steps = {
      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
       "-keyout", file("ca-key.pem"), "-out", file("ca.pem"), "-days", "2", "-subj",
       "/CN=Orvane Tutor Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
       "keyUsage=critical,keyCertSign,cRLSign"},
      {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       file("server-key.pem"), "-out", file("server.csr"), "-subj", "/CN=127.0.0.1"},
      {"x509", "-req", "-in", file("server.csr"), "-CA", file("ca.pem"), "-CAkey",
       file("ca-key.pem"), "-CAcreateserial", "-out", file("server.pem"), "-days", "2", "-extfile",
       file("server.ext")},
  };
  for (const auto& args : steps) {
    // Each step gets 30 seconds; a timeout, a signal or a non-zero exit removes the directory and
    // throws.
    const auto run = platform::run_child(openssl, args, std::chrono::seconds(30));
    if (!run || !run->exited || run->exit_code != 0) {
      std::filesystem::remove_all(dir_);
      throw std::runtime_error("openssl " + args[0] + " failed while making test certificates");
    }
  }
}

// Errors are ignored so the destructor never throws.
TestCertificates::~TestCertificates() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

// Shared by the test thread and the server's handler threads. format, tls, server, thread and port
// are set in the constructor before listening, and the mutex guards the rest.
struct AiStandin::State {
  WireFormat format;
  bool tls = false;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;

  // Mutable so that const members such as stopped() and send_json's callers can lock it.
  mutable std::mutex mutex;
  std::condition_variable stop_signal;
  bool stopping = false;
  StandinReply reply;
  std::optional<std::string> key;
  PlainJson tags = default_models();
  std::vector<RecordedRequest> requests;
  // Reset at the start of each stream, so stream_times reports only the most recent one.
  AiStandin::StreamTimes times;

  // Writes events one by one, interval apart, then holds the connection
  // open when asked; notes when the first went out and when the client left.
  void send_stream(httplib::Response& res, std::vector<std::string> events,
                   const StandinReply& scripted, std::string content_type) {
    {
      std::lock_guard lock(mutex);
      times = {};
    }
    // Kept in shared_ptrs because httplib keeps the provider lambda and calls it after this
    // function has returned.
    auto shared = std::make_shared<std::vector<std::string>>(std::move(events));
    auto next = std::make_shared<std::size_t>(0);
    res.status = 200;
    res.set_chunked_content_provider(
        content_type,
        [this, shared, next, interval = scripted.piece_interval, hold = scripted.hold_open,
         keep_alive = scripted.keep_alive](std::size_t, httplib::DataSink& sink) {
          // Notes the first moment a write failed, then returns false to end the response.
          const auto left = [&] {
            std::lock_guard lock(mutex);
            if (!times.client_left) times.client_left = std::chrono::steady_clock::now();
            return false;
          };
          if (*next < shared->size()) {
            // Every event except the first waits one interval first, and a stop during that wait
            // ends the response.
            if (*next > 0 && interval.count() > 0 && !wait(interval)) return false;
            const std::string& event = (*shared)[(*next)++];
            if (!sink.write(event.data(), event.size())) return left();
            std::lock_guard lock(mutex);
            // Set after the first write succeeds, not when the stream is set up.
            if (!times.first_piece) times.first_piece = std::chrono::steady_clock::now();
            return true;
          }
          // Without hold, the chunked body ends after the last event.
          if (!hold) {
            sink.done();
            return true;
          }
          // Held open, the loop wakes every 10 ms, so the destructor's stop ends it within one
          // tick.
          if (!wait(std::chrono::milliseconds(10))) return false;
          if (!keep_alive.empty() && !sink.write(keep_alive.data(), keep_alive.size())) {
            return left();
          }
          return true;
        });
  }

  // false when the stand-in began to stop during the wait.
  bool wait(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex);
    return !stop_signal.wait_for(lock, duration, [this] { return stopping; });
  }
  bool stopped() const {
    std::lock_guard lock(mutex);
    return stopping;
  }

  void send_json(httplib::Response& res, int status, const PlainJson& body) const {
    res.status = status;
    res.set_content(body.dump(), "application/json");
  }

  // Answers a request with the wrong key or without a required header as the
  // service would; false when the request may pass.
  bool refuse_unauthorised(const httplib::Request& req, httplib::Response& res,
                           const std::optional<std::string>& expected) const {
    const auto header = [&](const char* name) {
      return req.has_header(name) ? std::optional(req.get_header_value(name)) : std::nullopt;
    };
    switch (format) {
      case WireFormat::kOpenAiCompatible:
        if (expected && header("Authorization") != "Bearer " + *expected) {
          send_json(
              res, 401,
              error_reply(format, 401, "invalid_request_error", "Incorrect API key provided."));
          return true;
        }
        break;
      case WireFormat::kAnthropic:
        if (expected && header("x-api-key") != *expected) {
          send_json(res, 401,
                    error_reply(format, 401, "authentication_error", "invalid x-api-key"));
          return true;
        }
        if (!header("anthropic-version")) {
          send_json(res, 400,
                    error_reply(format, 400, "invalid_request_error",
                                "anthropic-version: header is required"));
          return true;
        }
        break;
      case WireFormat::kGemini:
        if (expected && header("x-goog-api-key") != *expected) {
          send_json(res, 400,
                    error_reply(format, 400, "INVALID_ARGUMENT",
                                "API key not valid. Please pass a valid API key."));
          return true;
        }
        break;
      case WireFormat::kOllama:
        break;
    }
    return false;
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    // Records the target, which keeps any query string, together with the path without it.
    RecordedRequest record{req.method, req.target, req.path, {}, req.body};
    for (const auto& [name, value] : req.headers) {
      if (!is_pseudo_header(name)) record.headers.emplace_back(name, value);
    }
    StandinReply scripted;
    std::optional<std::string> expected;
    PlainJson models;
    {
      // Every request is recorded, including unroutable ones, and the script is copied under the
      // lock, so a reply() call made mid-request does not change this answer.
      std::lock_guard lock(mutex);
      requests.push_back(std::move(record));
      scripted = reply;
      expected = key;
      models = tags;
    }
    if (scripted.delay.count() > 0 && !wait(scripted.delay)) {
      res.status = 503;
      return;
    }
    const Routed routed = route_of(format, req);
    if (routed.route == Route::kUnknown) {
      send_json(res, 404,
                error_reply(format, 404, format == WireFormat::kGemini ? "NOT_FOUND" : "not_found",
                            "No route for " + req.method + " " + req.path));
      return;
    }
    if (refuse_unauthorised(req, res, expected)) return;

    // These kinds answer before the body is parsed and whatever the route, chat or tags.
    switch (scripted.kind) {
      case StandinReply::Kind::kText:
      case StandinReply::Kind::kStreamText:
      case StandinReply::Kind::kRawStream:
        break;
      case StandinReply::Kind::kBody:
        res.status = scripted.status;
        for (const auto& [name, value] : scripted.headers) res.set_header(name, value);
        res.set_content(scripted.body, scripted.content_type);
        return;
      case StandinReply::Kind::kTrickle: {
        auto body = std::make_shared<std::string>(scripted.body);
        const auto interval = scripted.byte_interval;
        res.status = scripted.status;
        res.set_content_provider(
            body->size(), scripted.content_type,
            [this, body, interval](std::size_t offset, std::size_t, httplib::DataSink& sink) {
              if (!sink.write(body->data() + offset, 1)) return false;
              return wait(interval);
            });
        return;
      }
      case StandinReply::Kind::kDropped: {
        auto body = std::make_shared<std::string>(scripted.body);
        res.status = scripted.status;
        res.set_content_provider(
            body->size(), scripted.content_type,
            [body](std::size_t, std::size_t, httplib::DataSink& sink) {
              sink.write(body->data(), std::max<std::size_t>(1, body->size() / 2));
              return false;  // closes the connection short of the announced length
            });
        return;
      }
      case StandinReply::Kind::kHuge: {
        const std::size_t total = scripted.huge_bytes;
        res.status = scripted.status;
        if (scripted.announce_length) {
          res.set_content_provider(
              total, scripted.content_type,
              [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // With a known length, httplib asks for the remainder at each offset, and each
                // write is capped at kChunk; a stop ends it early.
                const auto chunk = huge_chunk(offset, std::min(length, kChunk));
                return sink.write(chunk.data(), chunk.size()) && !stopped();
              });
        } else {
          res.set_chunked_content_provider(
              scripted.content_type, [this, total](std::size_t offset, httplib::DataSink& sink) {
                // The chunked form ends once offset reaches the total, for example after four 64
                // KiB writes for a total of 256 KiB.
                if (offset >= total) {
                  sink.done();
                  return true;
                }
                const auto chunk = huge_chunk(offset, std::min(total - offset, kChunk));
                return sink.write(chunk.data(), chunk.size()) && !stopped();
              });
        }
        return;
      }
    }

    // A raw stream is sent before the tags route and the body check, so it answers a GET of the
    // model list too.
    if (scripted.kind == StandinReply::Kind::kRawStream) {
      send_stream(res, scripted.pieces, scripted, scripted.content_type);
      return;
    }
    if (routed.route == Route::kTags) {
      send_json(res, 200, models);
      return;
    }
    const PlainJson body = PlainJson::parse(req.body, nullptr, false);
    if (!body.is_object()) {
      send_json(
          res, 400,
          error_reply(format, 400,
                      format == WireFormat::kGemini ? "INVALID_ARGUMENT" : "invalid_request_error",
                      "The request body is not a JSON object."));
      return;
    }
    // Gemini names the model in the path; the others take it from the body, or "standin-model"
    // when the body has none.
    const std::string model =
        format == WireFormat::kGemini ? routed.model : model_of(body, "standin-model");
    if (scripted.kind == StandinReply::Kind::kStreamText) {
      send_stream(res, stream_events(format, model, scripted.pieces), scripted,
                  stream_content_type(format));
      return;
    }
    // The default case: a normal reply carrying the scripted answer.
    send_json(res, 200, normal_reply(format, model, scripted.answer));
  }
};

// A certificate pointer makes it an HTTPS server using those files; otherwise it serves plain
// HTTP.
AiStandin::AiStandin(WireFormat format, const TestCertificates* tls)
    : state_(std::make_unique<State>()) {
  ignore_sigpipe();
  state_->format = format;
  state_->tls = tls != nullptr;
  if (tls) {
    state_->server =
        std::make_unique<httplib::SSLServer>(tls->cert_file().c_str(), tls->key_file().c_str());
  } else {
    state_->server = std::make_unique<httplib::Server>();
  }
  auto& server = *state_->server;
  if (!server.is_valid()) throw std::runtime_error("the stand-in server could not be set up");
  // Short, so stopping never waits long for an idle client connection.
  server.set_keep_alive_timeout(1);
  // Holds a raw State pointer, which stays valid because the destructor joins the server thread
  // before state_ goes away.
  const auto handler = [state = state_.get()](const httplib::Request& req, httplib::Response& res) {
    state->handle(req, res);
  };
  server.Get(".*", handler);
  server.Post(".*", handler);
  state_->port = server.bind_to_any_port("127.0.0.1");
  if (state_->port <= 0) throw std::runtime_error("the stand-in server could not bind a port");
  state_->thread = std::thread([&server] { server.listen_after_bind(); });
  // stop() only takes effect once the listening loop runs.
  for (int i = 0; i < 5000 && !server.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Setting stopping and notifying first makes every pending delay, interval and held-open wait
// return false, so handler threads finish before stop() and join.
AiStandin::~AiStandin() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->stop_signal.notify_all();
  state_->server->stop();
  state_->thread.join();
}

int AiStandin::port() const {
  return state_->port;
}

std::string AiStandin::base_url() const {
  return std::string(state_->tls ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(state_->port);
}

// Applies to requests that arrive afterwards, since each request copies the script when it starts.
void AiStandin::reply(StandinReply reply) {
  std::lock_guard lock(state_->mutex);
  state_->reply = std::move(reply);
}

// From now on, each request must carry this key in its format's header.
void AiStandin::require_key(std::string key) {
  std::lock_guard lock(state_->mutex);
  state_->key = std::move(key);
}

void AiStandin::set_models(nlohmann::json tags) {
  std::lock_guard lock(state_->mutex);
  state_->tags = std::move(tags);
}

// Returns a copy, so the caller can read it while new requests arrive.
std::vector<RecordedRequest> AiStandin::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

AiStandin::StreamTimes AiStandin::stream_times() const {
  std::lock_guard lock(state_->mutex);
  return state_->times;
}

void AiStandin::clear_requests() {
  std::lock_guard lock(state_->mutex);
  state_->requests.clear();
}

// Binding to port 0 lets the kernel pick a free loopback port. The socket is then closed, so the
// returned URL names a port with no listener.
std::string unused_loopback_base_url() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  ::close(fd);
  if (!bound) throw std::runtime_error("no free loopback port");
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

}  // namespace orvane::test_support
