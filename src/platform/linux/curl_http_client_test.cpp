// The libcurl client against real loopback servers: what goes on the wire,
// what is refused before it, and every way a server can misbehave.
#include "platform/linux/curl_http_client.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/ai_standins.h"

namespace orvane::platform {
namespace {

using orvane::test_support::AiStandin;
using orvane::test_support::StandinReply;
using orvane::test_support::TestCertificates;
using orvane::test_support::WireFormat;
using namespace std::chrono_literals;

// Most cases start from this JSON POST and then add headers or change the time-out; the 5 s
// time-out makes a server that never answers fail the test instead of hanging it.
HttpRequest post(std::string url, std::string body = "{}") {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = {{"Content-Type", "application/json"}};
  request.body = std::move(body);
  request.timeout = 5s;
  return request;
}

TEST(CurlHttpClient, SendsMethodHeadersAndBodyAndReturnsStatusAndBody) {
  AiStandin server(WireFormat::kOllama);
  CurlHttpClient http;

  // The server side below compares this raw-string body byte for byte, so it must match
  // seen[0].body exactly.
  HttpRequest request = post(server.base_url() + "/api/chat", R"({"model":"m","stream":false})");
  request.headers.emplace_back("X-Title", "Orvane Tutor Desktop");
  // A tab is the one control character this test lets through; the next test shows the others
  // being refused.
  request.headers.emplace_back("X-Tabbed", "a\tb");
  const auto response = http.send(request);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(nlohmann::json::parse(response->body)["message"]["content"], "Stand-in answer.");

  // A default HttpRequest with only the URL set goes out as a GET with an empty body, as seen[1]
  // confirms.
  HttpRequest get;
  get.url = server.base_url() + "/api/tags";
  const auto tags = http.send(get);
  ASSERT_TRUE(tags) << tags.error();
  EXPECT_EQ(nlohmann::json::parse(tags->body)["models"][0]["name"], "llama3.2:latest");

  // The server records requests in arrival order, so index 0 is the POST and index 1 is the GET.
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/api/chat");
  EXPECT_EQ(seen[0].body, R"({"model":"m","stream":false})");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].header("X-Title"), "Orvane Tutor Desktop");
  EXPECT_EQ(seen[0].header("X-Tabbed"), "a\tb");
  // curl asks for 100-continue on large bodies unless told not to.
  EXPECT_EQ(seen[0].header("Expect"), std::nullopt);
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[1].body, "");
}

TEST(CurlHttpClient, RefusesControlCharactersInHeadersBeforeSending) {
  AiStandin server(WireFormat::kOpenAiCompatible);
  CurlHttpClient http;
  // Each value holds a control character. A newline could start a second header, and the NUL entry
  // is built with an explicit length of 12 so the NUL and the text after it stay in the
  // std::string.
  const std::pair<std::string, std::string> bad[] = {
      {"Authorization", "Bearer sk-one\nX-Injected: yes"},
      {"Authorization", "Bearer sk-one\r"},
      {"x-api-key", std::string("key\0with-nul", 12)},
      {"x-api-key", "key\x01"},
      {"x-api-key", "key\x1F"},
      {"x-api-key", "key\x7F"},
  };
  for (const auto& [name, value] : bad) {
    HttpRequest request = post(server.base_url() + "/v1/chat/completions");
    request.headers.emplace_back(name, value);
    const auto response = http.send(request);
    ASSERT_FALSE(response) << name;
    // Every bad value fails with the same text, whichever character it holds.
    EXPECT_EQ(response.error(), "failed to parse header value");
  }
  HttpRequest bad_name = post(server.base_url() + "/v1/chat/completions");
  bad_name.headers.emplace_back("X-Bad\nName", "v");
  EXPECT_EQ(http.send(bad_name).error(), "failed to parse header name");
  // The server's request log is empty, so the refusal came before any request reached the server.
  EXPECT_TRUE(server.requests().empty());
}

TEST(CurlHttpClient, RedirectIsAStatusNotFollowed) {
  AiStandin elsewhere(WireFormat::kOpenAiCompatible);
  AiStandin server(WireFormat::kOpenAiCompatible);
  CurlHttpClient http;
  // Both the older redirects (301, 302) and the method-preserving ones (307, 308) are tried, and
  // none of them is followed.
  for (const int status : {301, 302, 307, 308}) {
    server.reply(
        StandinReply::with_body(status, "moved", "text/plain",
                                {{"Location", elsewhere.base_url() + "/v1/chat/completions"}}));
    HttpRequest request = post(server.base_url() + "/v1/chat/completions");
    // This is the secret a followed redirect would carry to the other server; the empty request
    // log of elsewhere at the end shows it never got there.
    request.headers.emplace_back("Authorization", "Bearer sk-secret");
    const auto response = http.send(request);
    ASSERT_TRUE(response) << response.error();
    // The redirect comes back as an ordinary response with its own status and body, not as an
    // error.
    EXPECT_EQ(response->status, status);
    EXPECT_EQ(response->body, "moved");
  }
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(CurlHttpClient, RepliesAboveTheCapAreRefusedUpToItAccepted) {
  AiStandin server(WireFormat::kOpenAiCompatible);
  CurlHttpClient http;
  struct Case {
    const char* name;
    StandinReply reply;
    bool accepted;
  };
  // Exactly kMaxHttpReplyBytes is the largest size accepted. One byte more fails both when the
  // size is announced and when the reply is chunked, as the case names say, and so does four times
  // the cap.
  const Case cases[] = {
      {"announced above", StandinReply::huge(kMaxHttpReplyBytes + 1, true), false},
      {"chunked above", StandinReply::huge(kMaxHttpReplyBytes + 1, false), false},
      {"far above, chunked", StandinReply::huge(kMaxHttpReplyBytes * 4, false), false},
      {"exactly the cap", StandinReply::huge(kMaxHttpReplyBytes, false), true},
  };
  for (const auto& c : cases) {
    server.reply(c.reply);
    HttpRequest request = post(server.base_url() + "/v1/chat/completions");
    // The 30 s time-out leaves room to move up to the cap over loopback, so only the size decides
    // each case, not the clock.
    request.timeout = 30s;
    const auto response = http.send(request);
    if (c.accepted) {
      ASSERT_TRUE(response) << c.name << ": " << response.error();
      EXPECT_EQ(response->body.size(), kMaxHttpReplyBytes) << c.name;
    } else {
      ASSERT_FALSE(response) << c.name;
      EXPECT_EQ(response.error(), kReplyTooLargeError) << c.name;
    }
  }
}

// Each fault ends in curl's own text, within the request's time-out, and
// leaves the client ready for the next request.
TEST(CurlHttpClient, BrokenTransfersEndInTheClientsErrorWithinTheTimeOut) {
  AiStandin server(WireFormat::kOpenAiCompatible);
  CurlHttpClient http;
  struct Case {
    const char* name;
    StandinReply reply;
    std::string error_start;
  };
  // The silent reply waits 10 s, five times the 2 s time-out set below. Each case's error must
  // begin with the error_start text.
  const Case cases[] = {
      {"trickle", StandinReply::trickle(std::string(100, 'x')), "Operation timed out after"},
      {"silent", StandinReply::text("late").after(10s), "Operation timed out after"},
      {"dropped", StandinReply::dropped(std::string(1000, 'x')), "transfer closed with"},
  };
  for (const auto& c : cases) {
    server.reply(c.reply);
    HttpRequest request = post(server.base_url() + "/v1/chat/completions");
    request.timeout = 2s;
    const auto started = std::chrono::steady_clock::now();
    const auto response = http.send(request);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(response) << c.name;
    EXPECT_TRUE(response.error().starts_with(c.error_start)) << c.name << ": " << response.error();
    // 8 s is four times the 2 s time-out, so a send that ignored the time-out and waited for the
    // 10 s reply fails here.
    EXPECT_LT(took, 8s) << c.name;

    // A plain reply right after each fault shows that a broken transfer leaves nothing in the
    // client that spoils the next send.
    server.reply(StandinReply::text("fine"));
    const auto next = http.send(post(server.base_url() + "/v1/chat/completions"));
    ASSERT_TRUE(next) << c.name << ": " << next.error();
    EXPECT_EQ(next->status, 200);
  }
}

TEST(CurlHttpClient, TimeoutCapShortensLongerRequests) {
  AiStandin server(WireFormat::kOpenAiCompatible);
  server.reply(StandinReply::text("late").after(20s));
  // The 1 s cap overrides the request's own 45 s, so the send fails long before the 20 s reply
  // arrives; an error starting "after 1" shows the capped limit was the one used.
  CurlHttpClient http({.ca_file = {}, .timeout_cap = 1s});
  HttpRequest request = post(server.base_url() + "/v1/chat/completions");
  request.timeout = 45s;
  const auto response = http.send(request);
  ASSERT_FALSE(response);
  EXPECT_TRUE(response.error().starts_with("Operation timed out after 1")) << response.error();
}

TEST(CurlHttpClient, UnreachableAndForeignUrlsFailWithCurlsText) {
  CurlHttpClient http;
  struct Case {
    std::string url;
    std::string error_start;
  };
  // There are three failures before any HTTP exchange: a loopback port with nothing listening, a
  // file: URL the client refuses, and text that does not parse as a URL. Each ends in curl's own
  // message.
  const Case cases[] = {
      {orvane::test_support::unused_loopback_base_url() + "/api/tags", "Failed to connect to"},
      {"file:///etc/hostname", "Protocol \"file\" not supported"},
      {"not a url", "URL using bad/illegal format"},
  };
  for (const auto& c : cases) {
    HttpRequest request;
    request.url = c.url;
    // With no method or body set, the request goes out as in the GET of the first test; the 3 s
    // time-out bounds the connect attempt.
    request.timeout = 3s;
    const auto response = http.send(request);
    ASSERT_FALSE(response) << c.url;
    EXPECT_TRUE(response.error().starts_with(c.error_start)) << c.url << ": " << response.error();
  }
}

TEST(CurlHttpClient, HttpsTrustsTheGivenAuthorityOnly) {
  const TestCertificates certificates;
  AiStandin server(WireFormat::kAnthropic, &certificates);
  ASSERT_TRUE(server.base_url().starts_with("https://127.0.0.1:"));
  HttpRequest request = post(server.base_url() + "/v1/messages", R"({"model":"m"})");
  request.headers.emplace_back("anthropic-version", "2023-06-01");

  // With ca_file naming the test authority, the handshake succeeds and the one request reaches the
  // server.
  const auto trusted =
      CurlHttpClient({.ca_file = certificates.ca_file(), .timeout_cap = {}}).send(request);
  ASSERT_TRUE(trusted) << trusted.error();
  EXPECT_EQ(trusted->status, 200);
  EXPECT_EQ(server.requests().size(), 1u);

  // Default options mean the system store, which does not hold the test authority, so the
  // handshake fails with a certificate error. The request count staying at 1 shows nothing was
  // sent.
  const auto untrusted = CurlHttpClient().send(request);
  ASSERT_FALSE(untrusted);
  EXPECT_NE(untrusted.error().find("certificate"), std::string::npos) << untrusted.error();
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace orvane::platform
