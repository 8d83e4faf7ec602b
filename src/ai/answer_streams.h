// The streamed replies of the four wire formats, read as they arrive.
//
// Each reader is fed the body in whatever pieces the network gives (a split
// may fall anywhere: inside a UTF-8 character, between "\r" and "\n"), and
// appends the answer text of every complete event to text(). Lines end in
// CR LF, LF or CR alone; a line over kMaxStreamLine is refused rather than
// kept. An error from the service mid-stream, an event that is not JSON or a
// stream cut before its end is an error; after an error the reader takes
// nothing more.
//
//   OpenAI-compatible  server-sent events, "data: {chunk}" with the text in
//                      choices[0].delta.content, ended by "data: [DONE]"
//   Anthropic          named server-sent events; text in the delta.text of
//                      content_block_delta events of type text_delta, ended
//                      by message_stop; "error" events carry the failure
//   Gemini             server-sent events, each a whole response object with
//                      text in candidates[0].content.parts[].text; ends with
//                      the connection
//   Ollama             newline-delimited JSON, text in message.content, the
//                      last object with "done": true
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ai/services.h"
#include "platform/http_client.h"
#include "platform/stop_signal.h"
#include "result.h"

namespace orvane::ai {

inline constexpr std::size_t kMaxStreamLine = std::size_t{1} << 20;

class AnswerStream {
 public:
  virtual ~AnswerStream() = default;
  // The next piece of the body.
  Result<void> feed(std::string_view bytes);
  // The body ended: a stream cut short, or one that held no text, is an
  // error (each format's own missing-content text for the latter).
  Result<void> finish();
  // Everything the service has written so far.
  const std::string& text() const { return text_; }
  // The stream said it was complete (later bytes are ignored).
  bool ended() const { return ended_; }

 protected:
  // One complete line, without its line end.
  virtual Result<void> line(std::string_view line) = 0;
  // The format's check at the end of the body (called after a final line
  // without a line end was passed to line()).
  virtual Result<void> at_end() = 0;
  void append(std::string_view piece) { text_ += piece; }
  void mark_ended() { ended_ = true; }
  // True while line() is handed the last line, which had no line end.
  bool closing() const { return closing_; }

 private:
  Result<void> take_line();

  std::string text_;
  std::string pending_;  // the unfinished line
  bool after_cr_ = false;
  bool ended_ = false;
  bool closing_ = false;
  std::optional<Error> failed_;
};

std::unique_ptr<AnswerStream> make_answer_stream(WireFormat format);

// What a streamed request reports while it runs.
struct StreamHooks {
  platform::StopSignal* stop = nullptr;  // the learner's Stop; may be null
  // The whole text so far, after each piece of the body and at least every
  // platform::kStreamTick; may be empty.
  std::function<void(const std::string& text)> progress;
};

struct StreamedAnswer {
  std::string text;      // the service's text, uncleaned
  bool stopped = false;  // ended by the Stop: text is what came before it
};

// Sends request and reads its reply as format's stream. A 2xx reply of
// type application/json (a service that does not stream) is read whole,
// with the format's reply reader; a status outside 2xx is the service
// error of the whole request; a 2xx of any other type than a stream is
// refused.
Result<StreamedAnswer> receive_answer(platform::HttpClient& http,
                                      const platform::HttpRequest& request, WireFormat format,
                                      const StreamHooks& hooks);

}  // namespace orvane::ai
