// The four stream readers fed real-shaped streams in every split, and the
// bad input each must refuse: one table per shape of failure.
#include "ai/answer_streams.h"

#include <gtest/gtest.h>

#include <numeric>

#include "support/ai_standins.h"

namespace orvane::ai {
namespace {

namespace ts = orvane::test_support;

struct Format {
  WireFormat ours;
  ts::WireFormat standin;
  const char* name;
};

constexpr Format kFormats[] = {
    {WireFormat::kOpenAiChat, ts::WireFormat::kOpenAiCompatible, "openai"},
    {WireFormat::kAnthropicMessages, ts::WireFormat::kAnthropic, "anthropic"},
    {WireFormat::kGeminiGenerateContent, ts::WireFormat::kGemini, "gemini"},
    {WireFormat::kOllamaChat, ts::WireFormat::kOllama, "ollama"},
};

// Pieces with a two-byte and a four-byte character, Markdown and a formula.
const std::vector<std::string> kPieces = {"Entropy \xC3\xA9", "tait ", "**high**",
                                          " \xF0\x9F\x94\xA5\n\n- $S = k", " \\ln W$\n"};

std::string joined(const std::vector<std::string>& pieces) {
  return std::accumulate(pieces.begin(), pieces.end(), std::string());
}

std::string body_of(const Format& format) {
  return joined(ts::stream_events(format.standin, "m", kPieces));
}

// The chunks are fed in order and finish is then called; the first error is returned, otherwise
// the accumulated text.
Result<std::string> read_in(WireFormat format, const std::vector<std::string_view>& chunks) {
  auto stream = make_answer_stream(format);
  for (const auto chunk : chunks) {
    if (auto fed = stream->feed(chunk); !fed) return fail(std::move(fed.error()));
  }
  if (auto finished = stream->finish(); !finished) return fail(std::move(finished.error()));
  return stream->text();
}

// Rewrites CR LF and LF as the given end; a lone CR is kept, so a body written with LF line ends
// converts cleanly.
std::string with_line_ends(std::string_view body, std::string_view end) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') {
      out += end;
      ++i;
    } else if (body[i] == '\n') {
      out += end;
    } else {
      out += body[i];
    }
  }
  return out;
}

TEST(AnswerStreams, EverySplitOfEveryLineEndGivesTheSameText) {
  const std::string expected = joined(kPieces);
  for (const Format& format : kFormats) {
    const std::string lf = with_line_ends(body_of(format), "\n");
    // Mixed: CR LF, LF and CR alone in turn, line by line.
    std::string mixed;
    int turn = 0;
    for (const char c : lf) {
      if (c != '\n') {
        mixed += c;
        continue;
      }
      mixed += turn % 3 == 0 ? "\r\n" : turn % 3 == 1 ? "\n" : "\r";
      ++turn;
    }
    for (const std::string& body : {lf, with_line_ends(body_of(format), "\r\n"),
                                    with_line_ends(body_of(format), "\r"), mixed}) {
      // Two pieces at every split point: inside characters, between CR and LF.
      for (std::size_t cut = 0; cut <= body.size(); ++cut) {
        const std::string_view all(body);
        const auto text = read_in(format.ours, {all.substr(0, cut), all.substr(cut)});
        ASSERT_TRUE(text) << format.name << " cut " << cut << ": " << text.error();
        ASSERT_EQ(*text, expected) << format.name << " cut " << cut;
      }
      // One byte at a time.
      std::vector<std::string_view> bytes;
      for (std::size_t i = 0; i < body.size(); ++i)
        bytes.push_back(std::string_view(body).substr(i, 1));
      const auto text = read_in(format.ours, bytes);
      ASSERT_TRUE(text) << format.name << ": " << text.error();
      EXPECT_EQ(*text, expected) << format.name;
    }
  }
}

TEST(AnswerStreams, TextGrowsEventByEventAndKeepAlivesAreIgnored) {
  for (const Format& format : kFormats) {
    auto stream = make_answer_stream(format.ours);
    const auto events = ts::stream_events(format.standin, "m", {"one ", "two"});
    std::vector<std::string> seen;
    for (const auto& event : events) {
      // A comment line and a blank line are sent before each event; a blank line with no data
      // dispatches nothing. Ollama is skipped because ": keep-alive" is not JSON.
      if (format.ours != WireFormat::kOllamaChat) {
        ASSERT_TRUE(stream->feed(": keep-alive\n\n"));
      }
      ASSERT_TRUE(stream->feed(event)) << format.name;
      // Only changes to the text are recorded, so seen shows that the text grows once per piece.
      if (!stream->text().empty() && (seen.empty() || seen.back() != stream->text())) {
        seen.push_back(stream->text());
      }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"one ", "one two"})) << format.name;
    EXPECT_TRUE(stream->finish()) << format.name;
  }
}

TEST(AnswerStreams, AnthropicTextBlocksAreJoinedByLineFeedsAndOtherDeltasIgnored) {
  const std::string body =
      "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":0}\n\n"
      "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"delta\":"
      "{\"type\":\"text_delta\",\"text\":\"first\"}}\n\n"
      "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":1}\n\n"
      "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"delta\":"
      "{\"type\":\"input_json_delta\",\"partial_json\":\"{}\"}}\n\n"
      "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":2}\n\n"
      "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"delta\":"
      "{\"type\":\"text_delta\",\"text\":\"second\"}}\n\n"
      "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
  // The tool block's input_json_delta writes nothing, so only one line feed separates the two text
  // blocks.
  const auto text = read_in(WireFormat::kAnthropicMessages, {body});
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "first\nsecond");
}

// The bad input every format shares the shape of; `expect` is part of the
// error text.
TEST(AnswerStreams, BadInputEndsInAClearError) {
  struct Case {
    const char* what;
    std::function<std::string(const Format&)> body;
    std::string expect;
  };
  // Joins at most count events; a count of 99 takes the whole stream.
  const auto first_events = [](const Format& format, std::size_t count) {
    const auto events = ts::stream_events(format.standin, "m", {"partial ", "text"});
    return std::accumulate(
        events.begin(),
        events.begin() + static_cast<std::ptrdiff_t>(std::min(count, events.size())),
        std::string());
  };
  const Case cases[] = {
      {"cut in the middle of an event",
       [&](const Format& f) {
         const std::string whole = first_events(f, 99);
         // Dropping the last 12 bytes cuts into the final event or its end mark.
         return whole.substr(0, whole.size() - 12);
       },
       "ended before it was complete"},
      {"an event that is not JSON",
       [&](const Format& f) {
         return first_events(f, 1) +
                (f.ours == WireFormat::kOllamaChat ? "{not json\n" : "data: {not json\n\n");
       },
       "not JSON"},
      {"an empty stream", [](const Format&) { return std::string(); }, ""},
      {"an HTML page",
       [](const Format&) { return std::string("<html><body>Bad gateway</body></html>\n"); }, ""},
  };
  for (const Format& format : kFormats) {
    for (const Case& c : cases) {
      const auto text = read_in(format.ours, {c.body(format)});
      ASSERT_FALSE(text) << format.name << ": " << c.what << " gave " << *text;
      EXPECT_NE(text.error().find(c.expect), std::string::npos)
          << format.name << ": " << c.what << ": " << text.error();
    }
  }
}

TEST(AnswerStreams, AnErrorEventAfterSomeTextEndsTheAnswerWithItsMessage) {
  const std::pair<WireFormat, std::string> cases[] = {
      {WireFormat::kOpenAiChat,
       "data: {\"choices\":[{\"delta\":{\"content\":\"Some\"}}]}\n\n"
       "data: {\"error\":{\"message\":\"Rate limit reached\",\"type\":\"rate_limit\"}}\n\n"},
      {WireFormat::kAnthropicMessages,
       "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"delta\":"
       "{\"type\":\"text_delta\",\"text\":\"Some\"}}\n\n"
       "event: error\ndata: {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\","
       "\"message\":\"Rate limit reached\"}}\n\n"},
      {WireFormat::kGeminiGenerateContent,
       "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"Some\"}]}}]}\r\n\r\n"
       "data: {\"error\":{\"code\":429,\"message\":\"Rate limit reached\"}}\r\n\r\n"},
      {WireFormat::kOllamaChat,
       "{\"message\":{\"content\":\"Some\"},\"done\":false}\n{\"error\":\"Rate limit reached\"}\n"},
  };
  for (const auto& [format, body] : cases) {
    auto stream = make_answer_stream(format);
    const auto fed = stream->feed(body);
    ASSERT_FALSE(fed);
    EXPECT_EQ(fed.error().code, errc::kAiServiceError);
    // The service's message is the second param. The text from before the error stays readable
    // afterwards.
    EXPECT_EQ(fed.error().params[1],
              (std::pair<std::string, std::string>{"body", "Rate limit reached"}));
    EXPECT_EQ(stream->text(), "Some");
    // Nothing more is taken after an error.
    EXPECT_FALSE(stream->feed("data: {}\n\n"));
    EXPECT_FALSE(stream->finish());
  }
}

TEST(AnswerStreams, ALineOverOneMebibyteIsRefusedAndNotKept) {
  for (const Format& format : kFormats) {
    auto stream = make_answer_stream(format.ours);
    // The prefix opens a line that is never closed, so every block grows the same pending line.
    const std::string prefix = format.ours == WireFormat::kOllamaChat ? "{\"x\":\"" : "data: \"";
    ASSERT_TRUE(stream->feed(prefix));
    const std::string block(64 * 1024, 'a');
    Result<void> fed;
    std::size_t sent = 0;
    // The loop bound lets at most one block go past the limit before the refusal must have come.
    while (fed && sent <= kMaxStreamLine + block.size()) {
      fed = stream->feed(block);
      sent += block.size();
    }
    ASSERT_FALSE(fed) << format.name;
    EXPECT_NE(fed.error().find("larger than 1 MiB"), std::string::npos) << fed.error();
    EXPECT_LE(sent, kMaxStreamLine + block.size());
  }
  // Many data lines of one event add up to the same limit.
  auto stream = make_answer_stream(WireFormat::kOpenAiChat);
  const std::string line = "data: " + std::string(1000, 'b') + "\n";
  Result<void> fed;
  for (int i = 0; i < 1200 && fed; ++i) fed = stream->feed(line);
  EXPECT_FALSE(fed);
}

TEST(AnswerStreams, StreamsWithoutTheirEndMarkAreCut) {
  // An answer's text alone is no complete answer where the format marks its end.
  const std::pair<WireFormat, std::string> cut[] = {
      {WireFormat::kOpenAiChat, "data: {\"choices\":[{\"delta\":{\"content\":\"Some\"}}]}\n\n"},
      {WireFormat::kAnthropicMessages,
       "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"delta\":"
       "{\"type\":\"text_delta\",\"text\":\"Some\"}}\n\n"},
      {WireFormat::kOllamaChat, "{\"message\":{\"content\":\"Some\"},\"done\":false}\n"},
  };
  for (const auto& [format, body] : cut) {
    const auto text = read_in(format, {body});
    ASSERT_FALSE(text);
    EXPECT_NE(text.error().find("ended before it was complete"), std::string::npos);
  }
  // Gemini ends with the connection; its last frame may lack the empty line.
  const auto gemini = read_in(WireFormat::kGeminiGenerateContent,
                              {"data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"A\"},"
                               "{\"text\":\"B\"}]}}]}"});
  ASSERT_TRUE(gemini) << gemini.error();
  EXPECT_EQ(*gemini, "AB");
  // And OpenAI's last line may lack its line end.
  const auto openai =
      read_in(WireFormat::kOpenAiChat,
              {"data: {\"choices\":[{\"delta\":{\"content\":\"Some\"}}]}\n\ndata: [DONE]"});
  ASSERT_TRUE(openai) << openai.error();
  EXPECT_EQ(*openai, "Some");
}

}  // namespace
}  // namespace orvane::ai
