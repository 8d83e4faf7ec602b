// Real HTTP servers on 127.0.0.1 standing in for the AI services and the
// Ollama server in tests, one per wire format, written from the services'
// public API documentation:
//
//   kOpenAiCompatible  POST /v1/chat/completions (OpenAI), /chat/completions
//                      (DeepSeek), /api/v1/chat/completions (OpenRouter);
//                      key in "Authorization: Bearer KEY"
//   kAnthropic         POST /v1/messages; key in "x-api-key", and the
//                      "anthropic-version" header required
//   kGemini            POST /v1beta/models/{model}:generateContent; key in
//                      "x-goog-api-key"
//   kOllama            POST /api/chat, GET /api/tags; no key
//
// Every request is recorded (method, raw target, decoded path, headers,
// body) for the test to check. What the server answers is scripted with
// reply(): the service's normal reply carrying a given text, any status and
// body, a delay, a one-byte-at-a-time trickle, a connection dropped half-way
// or a huge body. Unknown paths get 404 with the service's error shape.
//
// A stand-in binds a free port when constructed and stops in its destructor;
// slow, trickling and huge replies break off at once when it stops. Its
// methods may be called from any thread. Constructing one makes the test
// process ignore SIGPIPE, so a client hanging up cannot end it.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::test_support {

enum class WireFormat { kOpenAiCompatible, kAnthropic, kGemini, kOllama };

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: path and query, still percent-encoded
  std::string path;    // decoded, without the query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of a header (names compare case-insensitively).
  std::optional<std::string> header(std::string_view name) const;
  // The body parsed as JSON; null when it is not JSON.
  nlohmann::json json() const;
};

// What a stand-in answers. Build one with the factories; after() adds a
// delay before anything is sent.
struct StandinReply {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  enum class Kind { kText, kBody, kTrickle, kDropped, kHuge, kStreamText, kRawStream };
  Kind kind = Kind::kText;
  int status = 200;
  std::string answer = "Stand-in answer.";  // kText
  std::string body;                         // kBody, kTrickle, kDropped
  std::string content_type = "application/json";
  Headers headers;  // kBody: sent as well, e.g. a Location
  std::chrono::milliseconds delay{0};
  std::chrono::milliseconds byte_interval{1000};  // kTrickle
  std::size_t huge_bytes = 0;                     // kHuge
  bool announce_length = true;                    // kHuge: Content-Length or chunked
  std::vector<std::string> pieces;  // kStreamText: answer pieces; kRawStream: body pieces
  std::chrono::milliseconds piece_interval{0};
  // Streams: after the last piece, keep the connection open (writing
  // keep_alive every 10 ms) until the client leaves or the stand-in stops.
  bool hold_open = false;
  std::string keep_alive = ": keep-alive\n\n";

  // The service's normal 200 reply with answer as its text ("/api/tags" of
  // the Ollama stand-in answers its model list instead).
  static StandinReply text(std::string answer);
  static StandinReply with_body(int status, std::string body,
                                std::string content_type = "application/json",
                                Headers headers = {});
  // status 200 and body, one byte every interval.
  static StandinReply trickle(std::string body,
                              std::chrono::milliseconds interval = std::chrono::seconds(1));
  // Announces body's full length, sends its first half and closes.
  static StandinReply dropped(std::string body);
  // status 200 and bytes of a JSON-looking body.
  static StandinReply huge(std::size_t bytes, bool announce_length);
  // The format's streamed reply carrying pieces as its text, one event each,
  // piece_interval apart (the first after delay).
  static StandinReply streamed(std::vector<std::string> pieces,
                               std::chrono::milliseconds interval = std::chrono::milliseconds(0));
  // status 200 and these bytes, chunk by chunk, interval apart.
  static StandinReply raw_stream(std::vector<std::string> chunks,
                                 std::string content_type = "text/event-stream",
                                 std::chrono::milliseconds interval = std::chrono::milliseconds(0));
  StandinReply after(std::chrono::milliseconds wait) const;
  StandinReply held_open(std::string keep_alive = ": keep-alive\n\n") const;
};

// Files of a certificate authority made for one test run with the openssl
// program, and a server certificate it signed for 127.0.0.1 and localhost.
// The directory is removed with the object.
class TestCertificates {
 public:
  // Throws std::runtime_error when openssl is missing or fails.
  TestCertificates();
  ~TestCertificates();
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  std::string ca_file() const { return (dir_ / "ca.pem").string(); }
  std::string cert_file() const { return (dir_ / "server.pem").string(); }
  std::string key_file() const { return (dir_ / "server-key.pem").string(); }

 private:
  std::filesystem::path dir_;
};

class AiStandin {
 public:
  // Serves plain HTTP, or HTTPS with the server certificate of tls. Throws
  // std::runtime_error when no port can be bound.
  explicit AiStandin(WireFormat format, const TestCertificates* tls = nullptr);
  ~AiStandin();
  AiStandin(const AiStandin&) = delete;
  AiStandin& operator=(const AiStandin&) = delete;

  int port() const;
  // "http://127.0.0.1:PORT" (https with certificates), no trailing slash.
  std::string base_url() const;

  // The answer to every following request; StandinReply::text() until set.
  void reply(StandinReply reply);
  // From now on only this key is accepted; others get the service's 401 (400
  // for Gemini) error.
  void require_key(std::string key);
  // The body of the Ollama stand-in's "/api/tags" (a realistic list until set).
  void set_models(nlohmann::json tags);

  std::vector<RecordedRequest> requests() const;
  void clear_requests();

  // The last stream's moments: when its first piece was written and when
  // the stand-in saw the client close the connection (a write failed).
  struct StreamTimes {
    std::optional<std::chrono::steady_clock::time_point> first_piece;
    std::optional<std::chrono::steady_clock::time_point> client_left;
  };
  StreamTimes stream_times() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The format's streamed events carrying pieces as the answer text, as the
// services send them (OpenAI-compatible and Gemini: server-sent events with
// the text in data frames; Anthropic: named events; Ollama: lines of JSON),
// each a complete event with its line ends; model as the reply names it.
std::vector<std::string> stream_events(WireFormat format, const std::string& model,
                                       const std::vector<std::string>& pieces);
// Their content type: "text/event-stream", Ollama "application/x-ndjson".
std::string stream_content_type(WireFormat format);

// "http://127.0.0.1:PORT" of a port that was free a moment ago and has
// nothing listening: a stopped service.
std::string unused_loopback_base_url();

}  // namespace orvane::test_support
