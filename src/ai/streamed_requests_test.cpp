// Streamed requests of the four formats against loopback stand-ins through
// the real libcurl client: what is sent, what is read as it arrives, and how
// a Stop, a silence, the size cap and an unexpected reply end it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ai/answer_streams.h"
#include "ai/services.h"
#include "ai/wire_formats.h"
#include "platform/linux/curl_http_client.h"
#include "support/ai_standins.h"

namespace orvane::ai {
namespace {

namespace ts = orvane::test_support;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Format {
  const char* id;
  ts::WireFormat standin;
};

// The tests loop over all four formats, and kFormats[0] is the OpenAI-compatible one used by the
// single-format tests.
constexpr Format kFormats[] = {
    {"openai", ts::WireFormat::kOpenAiCompatible},
    {"claude", ts::WireFormat::kAnthropic},
    {"gemini", ts::WireFormat::kGemini},
    {"ollama", ts::WireFormat::kOllama},
};

const Exchange kExchange{.model = "m1", .system_prompt = "sys", .user_prompt = "user"};

platform::HttpRequest request_for(const Format& format, const ts::AiStandin& server) {
  return streamed_request(*find_ai_service(format.id), server.base_url(), "key-1", kExchange);
}

// This is the reader-side format that receive_answer needs, taken from the same service record as
// the request.
WireFormat format_of(const Format& format) {
  return find_ai_service(format.id)->format;
}

TEST(StreamedRequests, EachFormatAsksForAStreamAndReadsItAsItArrives) {
  const std::vector<std::string> pieces = {"Streamed ", "answer ", "\xC3\xA9t\xC3\xA9."};
  for (const Format& format : kFormats) {
    ts::AiStandin server(format.standin);
    server.reply(ts::StandinReply::streamed(pieces, 5ms));
    platform::CurlHttpClient http;
    std::vector<std::string> progress;
    // Records each distinct progress text. Repeats of the same text are collapsed, so the size
    // check below counts real growth.
    const StreamHooks hooks{.progress = [&](const std::string& text) {
      if (progress.empty() || progress.back() != text) progress.push_back(text);
    }};
    const auto answer = receive_answer(http, request_for(format, server), format_of(format), hooks);
    ASSERT_TRUE(answer) << format.id << ": " << answer.error();
    EXPECT_EQ(answer->text, "Streamed answer \xC3\xA9t\xC3\xA9.");
    EXPECT_FALSE(answer->stopped);
    // The text was reported piece by piece, not only at the end.
    EXPECT_GE(progress.size(), 3u) << format.id;

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    const auto body = seen[0].json();
    // Gemini asks for a stream through its URL, not a body field, so its target and key header are
    // checked instead of "stream".
    if (format.standin == ts::WireFormat::kGemini) {
      EXPECT_EQ(seen[0].target, "/v1beta/models/m1:streamGenerateContent?alt=sse");
      EXPECT_FALSE(body.contains("stream"));
      EXPECT_EQ(seen[0].header("x-goog-api-key"), "key-1");
    } else {
      EXPECT_EQ(body["stream"], true) << format.id;
    }
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  }
}

TEST(StreamedRequests, AServiceThatDoesNotStreamIsReadWhole) {
  for (const Format& format : kFormats) {
    ts::AiStandin server(format.standin);
    server.reply(ts::StandinReply::text("Whole answer."));
    platform::CurlHttpClient http;
    const auto answer = receive_answer(http, request_for(format, server), format_of(format), {});
    ASSERT_TRUE(answer) << format.id << ": " << answer.error();
    EXPECT_EQ(answer->text, "Whole answer.");
  }
}

TEST(StreamedRequests, ErrorStatusesAndPagesAreRefusedAsWholeRequestsAre) {
  ts::AiStandin server(ts::WireFormat::kOpenAiCompatible);
  platform::CurlHttpClient http;
  const Format& openai = kFormats[0];

  // A JSON error body on a 429 must give the service-error code, with the status line as its first
  // parameter, just as the whole request path does.
  server.reply(ts::StandinReply::with_body(429, R"({"error":{"message":"slow down"}})"));
  const auto limited =
      receive_answer(http, request_for(openai, server), WireFormat::kOpenAiChat, {});
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().code, errc::kAiServiceError);
  EXPECT_EQ(limited.error().params[0],
            (std::pair<std::string, std::string>{"status", "429 Too Many Requests"}));

  // A 200 reply carrying an HTML page must be refused with a message naming its content type.
  server.reply(ts::StandinReply::with_body(200, "<html><body>Sign in</body></html>", "text/html"));
  const auto page = receive_answer(http, request_for(openai, server), WireFormat::kOpenAiChat, {});
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), "The AI service answered with text/html instead of an answer.");
}

TEST(StreamedRequests, StopEndsTheTransferAtOnceBeforeAndDuringTheAnswer) {
  for (const Format& format : kFormats) {
    ts::AiStandin server(format.standin);
    platform::CurlHttpClient http;

    // While waiting for the first byte: the service takes ten seconds.
    server.reply(ts::StandinReply::streamed({"late"}).after(10s));
    platform::StopSignal before;
    std::thread stopper([&] {
      std::this_thread::sleep_for(100ms);
      before.stop();
    });
    const auto started = Clock::now();
    const auto early = receive_answer(http, request_for(format, server), format_of(format),
                                      {.stop = &before, .progress = {}});
    stopper.join();
    ASSERT_TRUE(early) << early.error();
    // A stop is not an error: the result succeeds with stopped set and whatever text had arrived,
    // which here is none.
    EXPECT_TRUE(early->stopped);
    EXPECT_EQ(early->text, "");
    // Long before the ten seconds the service would have taken.
    EXPECT_LT(Clock::now() - started, 5s) << format.id;

    // Mid-answer: the service keeps the stream open after two pieces.
    const std::string keep_alive = format.standin == ts::WireFormat::kOllama ? "\n" : ": ping\n\n";
    // The filler that holds the stream open depends on the format: a bare line feed for Ollama's
    // lines, an SSE comment line for the others.
    server.reply(ts::StandinReply::streamed({"Half ", "written"}).held_open(keep_alive));
    platform::StopSignal during;
    // Stops from inside the progress hook once both pieces have been joined. The stopped() check
    // keeps later calls from stopping again.
    const StreamHooks hooks{.stop = &during, .progress = [&](const std::string& text) {
                              if (text == "Half written" && !during.stopped()) {
                                during.stop();
                              }
                            }};
    const auto partial =
        receive_answer(http, request_for(format, server), format_of(format), hooks);
    ASSERT_TRUE(partial) << partial.error();
    EXPECT_TRUE(partial->stopped);
    EXPECT_EQ(partial->text, "Half written");
    // The service sees its connection closed (for Ollama, what ends the generation).
    std::optional<Clock::time_point> left;
    for (int i = 0; i < 200 && !left; ++i) {
      left = server.stream_times().client_left;
      if (!left) std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(left) << format.id;
  }
}

TEST(StreamedRequests, SilenceEndsAStreamButKeepAlivesAndLongAnswersDoNot) {
  ts::AiStandin server(ts::WireFormat::kOpenAiCompatible);
  const Format& openai = kFormats[0];
  // With timeout_cap at 300 ms, the cases below are sized around that silence limit.
  platform::CurlHttpClient http({.ca_file = {}, .timeout_cap = 300ms});

  // Nothing after the first piece.
  server.reply(ts::StandinReply::streamed({"Some"}).held_open(""));
  const auto started = Clock::now();
  // The first piece arrives and then nothing more, so this must end in a time-out, not a partial
  // answer.
  const auto silent =
      receive_answer(http, request_for(openai, server), WireFormat::kOpenAiChat, {});
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().code, errc::kHttpTimedOut);
  EXPECT_LT(Clock::now() - started, 10s);

  // Nothing at all: the first byte never comes.
  server.reply(ts::StandinReply::streamed({"late"}).after(5s));
  // The first byte is held back for 5 s, far past the 300 ms limit.
  const auto never = receive_answer(http, request_for(openai, server), WireFormat::kOpenAiChat, {});
  ASSERT_FALSE(never);
  EXPECT_EQ(never.error().code, errc::kHttpTimedOut);

  // Keep-alives only, for three times the silence limit: alive until stopped.
  server.reply(ts::StandinReply::streamed({"Some"}).held_open(": keep-alive\n\n"));
  platform::StopSignal stop;
  std::thread stopper([&] {
    // 900 ms is three times the 300 ms cap. The stream survives only because the keep-alive
    // comments count as activity even though no text grows.
    std::this_thread::sleep_for(900ms);
    stop.stop();
  });
  const auto alive = receive_answer(http, request_for(openai, server), WireFormat::kOpenAiChat,
                                    {.stop = &stop, .progress = {}});
  stopper.join();
  ASSERT_TRUE(alive) << alive.error();
  EXPECT_TRUE(alive->stopped);
  EXPECT_EQ(alive->text, "Some");

  // A long answer that keeps coming outlasts the limit and is read whole.
  std::vector<std::string> pieces(40, "x");
  // 40 pieces 20 ms apart take about 800 ms, well past the cap, but each gap is shorter than it.
  // The cap bounds silence, not the whole answer.
  server.reply(ts::StandinReply::streamed(pieces, 20ms));
  const auto long_answer =
      receive_answer(http, request_for(openai, server), WireFormat::kOpenAiChat, {});
  ASSERT_TRUE(long_answer) << long_answer.error();
  EXPECT_EQ(long_answer->text, std::string(40, 'x'));
}

TEST(StreamedRequests, AStreamThatNeverEndsStopsAtTheSizeCap) {
  ts::AiStandin server(ts::WireFormat::kOpenAiCompatible);
  platform::CurlHttpClient http;
  // Each keep-alive comment is 512 KiB and they keep coming, so the reply size cap ends the
  // transfer even though the answer text never grows.
  const std::string comment = ": " + std::string(512 * 1024, 'k') + "\n";
  server.reply(ts::StandinReply::streamed({"Some"}).held_open(comment));
  const auto capped =
      receive_answer(http, request_for(kFormats[0], server), WireFormat::kOpenAiChat, {});
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().code, errc::kHttpReplyTooLarge);
}

}  // namespace
}  // namespace orvane::ai
