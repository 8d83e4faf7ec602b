/*
 * Receives an AI service's reply over HTTP and turns it into answer text, either as it streams in
 * or whole. AnswerReceiver looks at the status and content type to choose the path: the body goes
 * to a per-format AnswerStream, is buffered whole for the format's reply reader, or is refused.
 * AnswerStream::feed cuts the bytes into lines, EventStream gathers those lines into server-sent
 * events, and each format's subclass pulls text, errors and its end mark out of the events. The
 * first failure is kept in failed_ and returned by every later feed or finish. finish runs once
 * after the last feed and applies the format's end check.
 */
#include "ai/answer_streams.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "ai/wire_formats.h"
#include "platform/http_client.h"
#include "text/unicode.h"

namespace orvane::ai {
namespace {

using nlohmann::json;

// Shared by every format whose stream ends without its end mark, and by an event the connection
// cut part-way through.
constexpr std::string_view kCut = "The AI service's answer stream ended before it was complete.";

std::string too_long() {
  return "The AI service sent a stream event larger than 1 MiB; it was not read.";
}

// The event is wrapped as a status-200 response so that read_json_reply parses it; a parse failure
// gets this file's own prefix.
Result<json> event_json(std::string_view data) {
  // The reply reader's checks (depth limit, its parse errors) apply to each
  // event as they do to a whole reply.
  auto parsed = read_json_reply(platform::HttpResponse{200, std::string(data)});
  if (!parsed) {
    return fail("The AI service sent a stream event that is not JSON: " + parsed.error().text());
  }
  return std::move(*parsed);
}

const json* member(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

const std::string* string_member(const json& value, std::string_view key) {
  const json* found = member(value, key);
  return found != nullptr && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// A failure the service reports inside a stream that began with status 200:
// the same code as an error status, with the service's own message as body.
Error service_error(const json& error) {
  std::string body;
  if (const std::string* message = string_member(error, "message")) {
    body = *message;
  } else if (error.is_string()) {
    body = error.get<std::string>();
  } else {
    // The error is neither an object with a string message nor a string, so the whole value is
    // dumped compactly, with invalid UTF-8 replaced instead of thrown on.
    body = error.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  body = text::repair_utf8(body);
  // The status line is built for 200 because the transport succeeded. The params are status first
  // and body second; the tests read params[1] as the body.
  std::string status = platform::status_line(200);
  return Error(errc::kAiServiceError,
               "The selected AI service returned an error (" + status + "): " + body,
               {{"status", std::move(status)}, {"body", std::move(body)}});
}

// Server-sent events: "field: value" lines, an empty line ends an event,
// lines starting with ":" are comments (keep-alives).
class EventStream : public AnswerStream {
 protected:
  virtual Result<void> event(std::string_view name, std::string_view data) = 0;
  // The format's check once the connection has ended.
  virtual Result<void> at_close() = 0;

  // The field is the text before the first colon. A line with no colon is a field with an empty
  // value, and only one leading space is stripped from the value.
  Result<void> line(std::string_view line) override {
    if (line.empty()) return dispatch();
    if (line.front() == ':') return {};
    const auto colon = line.find(':');
    const std::string_view field = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    if (field == "data") {
      // The room left is kMaxStreamLine minus what data_ already holds, clamped by min so the
      // subtraction cannot wrap; each data line costs its value plus the line feed added below.
      // For example, with data_ 10 bytes short of the limit, a 9-byte value fits (10 > 10 is
      // false) and a 10-byte value is refused (11 > 10).
      if (value.size() + 1 > kMaxStreamLine - std::min(data_.size(), kMaxStreamLine)) {
        return fail(too_long());
      }
      data_ += value;
      data_ += '\n';
      has_data_ = true;
    } else if (field == "event") {
      // The last event line before the blank line wins; fields other than data and event are
      // ignored.
      name_ = value;
    }
    return {};
  }

  Result<void> at_end() override {
    // An event the connection cut before its empty line: whole JSON is
    // taken (Gemini may close right after its last frame), anything else
    // is a stream cut in the middle of an event.
    if (has_data_) {
      std::string data = std::move(data_);
      // has_data_ guarantees at least one data line, so there is always a trailing line feed to
      // drop.
      data.pop_back();
      if (json::accept(data) || data == "[DONE]") {
        if (auto taken = event(name_, data); !taken) return taken;
      } else if (!ended()) {
        return fail(std::string(kCut));
      }
      has_data_ = false;
    }
    return at_close();
  }

 private:
  // A blank line with no data before it only clears the name, so keep-alive comments followed by
  // blank lines dispatch nothing.
  Result<void> dispatch() {
    if (!has_data_) {
      name_.clear();
      return {};
    }
    std::string data = std::move(data_);
    // The string is cleared after the move because a moved-from string's contents are unspecified.
    data_.clear();
    data.pop_back();  // the line feed after the last data line
    std::string name = std::move(name_);
    name_.clear();
    has_data_ = false;
    return event(name, data);
  }

  std::string data_;
  std::string name_;
  bool has_data_ = false;
};

class OpenAiStream final : public EventStream {
  // Anything after [DONE] is ignored, and only the first choice's delta content is read.
  Result<void> event(std::string_view, std::string_view data) override {
    if (ended()) return {};
    if (data == "[DONE]") {
      mark_ended();
      return {};
    }
    auto chunk = event_json(data);
    if (!chunk) return fail(std::move(chunk.error()));
    if (const json* error = member(*chunk, "error"); error != nullptr && !error->is_null()) {
      return std::unexpected(service_error(*error));
    }
    const json* choices = member(*chunk, "choices");
    // Chunks without choices add nothing to the text.
    if (choices == nullptr || !choices->is_array() || choices->empty()) return {};
    const json* delta = member((*choices)[0], "delta");
    if (delta == nullptr) return {};
    if (const std::string* content = string_member(*delta, "content")) append(*content);
    return {};
  }
  // The stream must have seen [DONE], and text that is only white space counts as no content.
  Result<void> at_close() override {
    if (!ended()) return fail(std::string(kCut));
    if (text::trim(text()).empty()) {
      return fail("OpenAI-compatible response did not include message content.");
    }
    return {};
  }
};

class AnthropicStream final : public EventStream {
  Result<void> event(std::string_view name, std::string_view data) override {
    if (ended()) return {};
    auto body = event_json(data);
    if (!body) return fail(std::move(body.error()));
    // The data repeats the event's name as "type"; either will do.
    std::string type(name);
    if (type.empty()) {
      if (const std::string* inner = string_member(*body, "type")) type = *inner;
    }
    if (type == "error") {
      const json* error = member(*body, "error");
      return std::unexpected(service_error(error != nullptr ? *error : *body));
    }
    if (type == "message_stop") {
      mark_ended();
      return {};
    }
    if (type == "content_block_start") {
      // The reply's text blocks are joined by line feeds, as in a whole
      // reply; a new block starts on a new line once text has been written.
      new_block_ = true;
      return {};
    }
    // Deltas of other kinds, such as input_json_delta, fall through to the check below and write
    // nothing.
    if (type != "content_block_delta") return {};  // ping, message_start, ...
    const json* delta = member(*body, "delta");
    if (delta == nullptr || string_member(*delta, "type") == nullptr ||
        *string_member(*delta, "type") != "text_delta") {
      return {};
    }
    const std::string* piece = string_member(*delta, "text");
    if (piece == nullptr) return {};
    // new_block_ stays true through a block that wrote no text. In the test, "first" is followed
    // by a tool block, then "second", which gives "first\nsecond" with a single line feed.
    if (new_block_ && wrote_block_) append("\n");
    new_block_ = false;
    wrote_block_ = true;
    append(*piece);
    return {};
  }
  Result<void> at_close() override {
    if (!ended()) return fail(std::string(kCut));
    if (text::trim(text()).empty()) return fail("Claude response did not include text content.");
    return {};
  }

  bool new_block_ = false;
  bool wrote_block_ = false;
};

// No event marks the end of a Gemini stream, so every frame is read. Text comes from the first
// candidate only, with all of its parts joined.
class GeminiStream final : public EventStream {
  Result<void> event(std::string_view, std::string_view data) override {
    auto frame = event_json(data);
    if (!frame) return fail(std::move(frame.error()));
    if (const json* error = member(*frame, "error"); error != nullptr && !error->is_null()) {
      return std::unexpected(service_error(*error));
    }
    const json* candidates = member(*frame, "candidates");
    if (candidates == nullptr || !candidates->is_array() || candidates->empty()) return {};
    const json* content = member((*candidates)[0], "content");
    const json* parts = content != nullptr ? member(*content, "parts") : nullptr;
    if (parts == nullptr || !parts->is_array()) return {};
    for (const json& part : *parts) {
      if (const std::string* piece = string_member(part, "text")) append(*piece);
    }
    return {};
  }
  Result<void> at_close() override {
    if (text::trim(text()).empty()) return fail("Gemini response did not include text content.");
    return {};
  }
};

class OllamaStream final : public AnswerStream {
  Result<void> line(std::string_view line) override {
    // Ollama sends one JSON object per line, so lines are taken directly without server-sent-event
    // framing. Blank lines are skipped, as is everything after "done".
    if (ended() || text::trim(line).empty()) return {};
    // A last line without its line feed that is not whole JSON was cut.
    if (closing() && !json::accept(line)) return fail(std::string(kCut));
    auto object = event_json(line);
    if (!object) return fail(std::move(object.error()));
    if (const json* error = member(*object, "error"); error != nullptr && !error->is_null()) {
      return std::unexpected(service_error(*error));
    }
    if (const json* message = member(*object, "message")) {
      if (const std::string* piece = string_member(*message, "content")) append(*piece);
    }
    // Only a boolean true ends the stream; a missing or false "done" leaves it open.
    if (const json* done = member(*object, "done");
        done != nullptr && done->is_boolean() && done->get<bool>()) {
      mark_ended();
    }
    return {};
  }
  Result<void> at_end() override {
    if (!ended()) return fail(std::string(kCut));
    if (text::trim(text()).empty()) return fail("Ollama response did not include message content.");
    return {};
  }
};

Result<std::string> whole_answer(WireFormat format, const json& reply) {
  switch (format) {
    case WireFormat::kOpenAiChat:
      return openai_answer(reply);
    case WireFormat::kAnthropicMessages:
      return anthropic_answer(reply);
    case WireFormat::kGeminiGenerateContent:
      return gemini_answer(reply);
    case WireFormat::kOllamaChat:
      return ollama_answer(reply);
  }
  // Reached only for a format value outside the enumerators.
  return openai_answer(reply);
}

// This is a plain substring test on the lowercased type, so a charset parameter or a vendor prefix
// still matches.
bool has_type(std::string_view content_type, std::string_view type) {
  const std::string lower = text::ascii_lower(content_type);
  return lower.find(type) != std::string::npos;
}

// Decides at the status and headers how the body is read, then reads it.
class AnswerReceiver final : public platform::HttpStreamReceiver {
 public:
  AnswerReceiver(WireFormat format, const StreamHooks& hooks)
      : format_(format), hooks_(hooks), stream_(make_answer_stream(format)) {}

  void start(long status, std::string_view content_type) override {
    status_ = status;
    const bool ok = status >= 200 && status <= 299;
    if (!ok) {
      mode_ = Mode::kWhole;
    } else if (has_type(content_type, "text/event-stream") || has_type(content_type, "ndjson")) {
      mode_ = Mode::kStream;
    } else if (has_type(content_type, "json")) {
      mode_ = Mode::kWhole;
    } else if (content_type.empty()) {
      mode_ = Mode::kStream;  // no type at all: taken at its word as the format's stream
    } else {
      // A 2xx reply of an unexpected type keeps this error, and body() then accepts nothing.
      mode_ = Mode::kRefused;
      error_ = Error("The AI service answered with " +
                     text::repair_utf8(content_type.substr(0, content_type.find(';'))) +
                     " instead of an answer.");
    }
  }

  // Returns false when the reply was refused or the stream failed; the error waits in error_ for
  // end().
  bool body(std::string_view bytes) override {
    switch (mode_) {
      case Mode::kWhole:
        whole_.append(bytes);  // the client caps the whole reply
        return true;
      case Mode::kRefused:
        return false;
      case Mode::kStream:
        break;
    }
    auto fed = stream_->feed(bytes);
    if (!fed) {
      error_ = std::move(fed.error());
      return false;
    }
    report();
    return true;
  }

  void tick() override { report(); }

  // A stored error wins even over a Stop.
  Result<StreamedAnswer> end(platform::StreamEnd end) {
    if (error_) return std::unexpected(std::move(*error_));
    if (end == platform::StreamEnd::kStopped) {
      // When stopped, the streamed text so far is returned; a whole reply gives empty text because
      // its body may be incomplete JSON.
      return StreamedAnswer{mode_ == Mode::kStream ? stream_->text() : std::string(), true};
    }
    if (mode_ == Mode::kWhole) {
      // A non-2xx body also comes here with its status, so read_json_reply produces that status's
      // error.
      auto reply = read_json_reply(platform::HttpResponse{status_, std::move(whole_)});
      if (!reply) return fail(std::move(reply.error()));
      auto text = whole_answer(format_, *reply);
      if (!text) return fail(std::move(text.error()));
      return StreamedAnswer{std::move(*text), false};
    }
    if (auto finished = stream_->finish(); !finished) return fail(std::move(finished.error()));
    // progress is called once more after finish so that the hook sees text from a final line that
    // had no line end.
    report();
    return StreamedAnswer{stream_->text(), false};
  }

 private:
  enum class Mode { kStream, kWhole, kRefused };

  void report() {
    if (hooks_.progress && mode_ == Mode::kStream) hooks_.progress(stream_->text());
  }

  WireFormat format_;
  // hooks_ is held by reference and must outlive the receiver; receive_answer keeps the receiver
  // local, so the hooks stay in scope.
  const StreamHooks& hooks_;
  std::unique_ptr<AnswerStream> stream_;
  Mode mode_ = Mode::kStream;
  long status_ = 0;
  std::string whole_;
  std::optional<Error> error_;
};

}  // namespace

Result<StreamedAnswer> receive_answer(platform::HttpClient& http,
                                      const platform::HttpRequest& request, WireFormat format,
                                      const StreamHooks& hooks) {
  AnswerReceiver receiver(format, hooks);
  // A transport failure is returned before the receiver's own error or text is looked at.
  auto end = http.stream(request, receiver, hooks.stop);
  if (!end) return fail(std::move(end.error()));
  return receiver.end(*end);
}

// after_cr_ persists across calls, so a CR LF split between two pieces still makes one line end.
// For example, feeding "a\r" and then "\nb" takes the line "a" at the CR and skips the LF. Two CRs
// in a row give an empty line.
Result<void> AnswerStream::feed(std::string_view bytes) {
  if (failed_) return std::unexpected(*failed_);
  for (const char c : bytes) {
    if (c == '\n' && after_cr_) {
      after_cr_ = false;  // the second half of CR LF
      continue;
    }
    after_cr_ = c == '\r';
    if (c == '\n' || c == '\r') {
      if (auto taken = take_line(); !taken) return taken;
      continue;
    }
    // The length check runs before the byte is added, so pending_ never exceeds kMaxStreamLine;
    // its buffer is released before failing.
    if (pending_.size() >= kMaxStreamLine) {
      pending_.clear();
      pending_.shrink_to_fit();
      failed_ = Error(too_long());
      return std::unexpected(*failed_);
    }
    pending_ += c;
  }
  return {};
}

Result<void> AnswerStream::take_line() {
  // The pending line is moved out before line() runs, and then cleared, so pending_ is empty for
  // the next line.
  std::string line = std::move(pending_);
  pending_.clear();
  auto taken = this->line(line);
  if (!taken) failed_ = taken.error();
  return taken;
}

// A last line with no line end is handed to line() with closing_ set, and only then does the
// format's at_end check run.
Result<void> AnswerStream::finish() {
  if (failed_) return std::unexpected(*failed_);
  if (!pending_.empty()) {
    closing_ = true;
    if (auto taken = take_line(); !taken) return taken;
  }
  auto checked = at_end();
  if (!checked) failed_ = checked.error();
  return checked;
}

std::unique_ptr<AnswerStream> make_answer_stream(WireFormat format) {
  switch (format) {
    case WireFormat::kOpenAiChat:
      return std::make_unique<OpenAiStream>();
    case WireFormat::kAnthropicMessages:
      return std::make_unique<AnthropicStream>();
    case WireFormat::kGeminiGenerateContent:
      return std::make_unique<GeminiStream>();
    case WireFormat::kOllamaChat:
      return std::make_unique<OllamaStream>();
  }
  // Reached only for a format value outside the enumerators.
  return std::make_unique<OpenAiStream>();
}

}  // namespace orvane::ai
