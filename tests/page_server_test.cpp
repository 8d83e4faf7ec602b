// The HTTP transport of "serve": routes, guards and ordering, against a real
// loopback server with a small asset table and probe commands.
#include "cli/page_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <sstream>
#include <thread>

#include "cli/serve.h"
#include "platform/file_dialogs.h"
#include "support/temp_home.h"

namespace orvane::cli {
namespace {

using commands::Json;
using commands::Reply;
using shell::CommandOutcome;

struct TestAssets {
  TestAssets() {
    // The page text is Brotli-compressed once, so the table holds the bytes as they would be
    // stored and the server must decompress them when serving.
    page = *shell::brotli_compress("<!doctype html><html><head><title>t</title></head></html>");
    blob.assign(page.begin(), page.end());
    // One entry covering the whole blob from offset 0; 57 is the character count of the page text
    // before compression.
    entries = {{{"/index.html", 0, page.size(), 57}}};
  }
  std::string page;
  std::vector<std::uint8_t> blob;
  std::array<shell::Asset, 1> entries;
};

// Small enough to exceed in a test, larger than any body the tests send.
constexpr std::uint64_t kTestBodyCap = 64 << 10;

// What `raw_exchange` read from one connection, and whether the server ended that connection.
struct RawAnswer {
  std::string text;
  bool closed = false;  // the server ended the connection
};

// Sends request bytes on a fresh connection and collects what the server
// answers until it closes the connection (or 10 s pass, so a server that
// waits for a body it will never get fails instead of hanging the test).
RawAnswer raw_exchange(int port, const std::string& request) {
  RawAnswer answer;
  // A raw socket rather than an HTTP client, so the test controls exactly which header and body
  // bytes are sent and can see whether the server closes early.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  // On a failed connect the answer is empty text with `closed` false, so every expectation on it
  // fails instead of passing.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return answer;
  }
  const timeval limit{.tv_sec = 10, .tv_usec = 0};
  // When this timeout fires, `recv` returns -1 with an error other than `ECONNRESET`, so `closed`
  // stays false and the test reports a server that kept the connection open.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  for (std::size_t sent = 0; sent < request.size();) {
    const auto n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // refused mid-body: the answer may already be there
    sent += static_cast<std::size_t>(n);
  }
  char buffer[4096];
  for (;;) {
    const auto n = recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      answer.text.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // 0 is an orderly close; a reset also ends the connection (the server
    // closed with the unread rest of a refused body in its buffer).
    answer.closed = n == 0 || errno == ECONNRESET;
    break;
  }
  close(fd);
  return answer;
}

// Each test gets its own server on an ephemeral loopback port, served from a one-page asset table,
// with a command runner that records every command name it receives.
class PageServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checks that the compressed asset reads back as the original text before any test relies on
    // the served page.
    ASSERT_EQ(*shell::AssetTable(assets_.entries, assets_.blob).contents(assets_.entries[0]),
              "<!doctype html><html><head><title>t</title></head></html>");
    // No fixed port, so `bind` picks a free one. The cap is small enough that tests can exceed it
    // cheaply.
    server_ = std::make_unique<PageServer>(
        table_,
        PageServerOptions{.port = std::nullopt,
                          .service_api = "https://api.example.test/v1",
                          .endpoints = {},
                          .max_body_bytes = kTestBodyCap},
        [this](commands::CommandContext& context, const std::string& name,
               const nlohmann::json& args) { return run(context, name, args); });
    // Binding happens before `listen` starts on its thread, so the port is known and the client
    // can be built against it.
    auto port = server_->bind();
    ASSERT_TRUE(port);
    port_ = *port;
    thread_ = std::thread([this] { server_->listen(); });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    // Polls up to 100 times at 10 ms intervals (about one second) until a GET succeeds, so tests
    // never race the listener thread starting up.
    for (int i = 0; i < 100 && !client_->Get("/"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  void TearDown() override {
    // Stopping comes before joining, because `listen` blocks the thread until the server is
    // stopped.
    server_->stop();
    thread_.join();
  }

  // Stands in for the real command set. Each name is logged under `order_mutex_` before dispatch,
  // so ordering tests see failing commands too.
  CommandOutcome run(commands::CommandContext& context, const std::string& name,
                     const nlohmann::json& args) {
    {
      std::lock_guard lock(order_mutex_);
      order_.push_back(name);
    }
    // Round-trips the arguments through text into `Json`; because of this, the echoed object comes
    // back with its keys in sorted order.
    if (name == "echo") return Result<Reply>(Reply::of(Json::parse(args.dump())));
    if (name == "fails") return Result<Reply>(fail("It failed."));
    // Produces an error with a code and params, which the wire format must carry alongside the
    // message.
    if (name == "fails_with_code") {
      return Result<Reply>(
          fail(errc::kAiNoKey, "No AI key saved for openai.", {{"provider", "openai"}}));
    }
    // A binary reply with a zero byte and a 255 byte, to show the body is sent raw rather than as
    // JSON.
    if (name == "bytes") return Result<Reply>(Reply::of_bytes({0, 1, 2, 255}));
    if (name == "emit") {
      const int count = args.at("count").get<int>();
      for (int i = 0; i < count; ++i)
        context.call.emit("test", "{\"n\":" + std::to_string(i) + "}");
      return Result<Reply>(Reply::of(count));
    }
    if (name == "until_cancelled") {
      // Set only after the command has started, so the test knows a cancel will find a running
      // call.
      running_ = true;
      while (!context.call.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return Result<Reply>(Reply::of("cancelled"));
    }
    if (name == "expose") {
      // Adds the path to the reader scope, which the `/__file/` route consults.
      context.reader_scope->allow_file(args.at("path").get<std::string>());
      return Result<Reply>(Reply::of(nullptr));
    }
    if (name == "pick_one") {
      auto picked = context.dialogs->pick_one({"Documents", {"md"}});
      // `*picked` is empty when the dialog was cancelled or had no queued answer, and the reply is
      // then null.
      return Result<Reply>(Reply::of(*picked ? Json((*picked)->string()) : Json(nullptr)));
    }
    if (name == "pick_many") {
      Json list = Json::array();
      const auto picked = context.dialogs->pick_many({"Documents", {"md"}});
      for (const auto& p : *picked) list.push_back(p.string());
      return Result<Reply>(Reply::of(list));
    }
    // Returning no outcome is what the server turns into an "Unknown command" error.
    return std::nullopt;
  }

  // The server's token in the header name that the token-guarded routes check.
  httplib::Headers token() const { return {{"X-Orvane-Token", server_->token()}}; }
  httplib::Result call(const std::string& name, const std::string& body = "{}",
                       httplib::Headers extra = {}) {
    auto headers = token();
    // Extra headers are added alongside the token, never in place of it.
    headers.insert(extra.begin(), extra.end());
    return client_->Post(("/__ipc/" + name).c_str(), headers, body, "application/json");
  }

  // Declared before `table_` because `table_` is built from these members, and members are
  // initialised in declaration order.
  TestAssets assets_;
  shell::AssetTable table_{assets_.entries, assets_.blob};
  std::unique_ptr<PageServer> server_;
  int port_ = 0;
  std::thread thread_;
  std::unique_ptr<httplib::Client> client_;
  std::mutex order_mutex_;
  std::vector<std::string> order_;
  // Atomic because the server's worker thread writes it while the test thread polls it.
  std::atomic<bool> running_ = false;
};

TEST_F(PageServerTest, ServesThePageWithTokenServiceApiAndPolicy) {
  auto res = client_->Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The token meta tag must sit directly after `<head>`, so the page can read it before any of its
  // own markup.
  EXPECT_NE(res->body.find("<head><meta name=\"orvane-bridge-token\" content=\"" +
                           server_->token() + "\">"),
            std::string::npos);
  EXPECT_NE(
      res->body.find("<meta name=\"orvane-service-api\" content=\"https://api.example.test/v1\">"),
      std::string::npos);
  const auto policy = res->get_header_value("Content-Security-Policy");
  // `connect-src` must name the exact loopback origin and port, plus the service API's origin.
  EXPECT_NE(policy.find("connect-src 'self' http://127.0.0.1:" + std::to_string(port_)),
            std::string::npos);
  // Only the scheme and host of the service API appear, followed by a space, not its `/v1` path.
  EXPECT_NE(policy.find("https://api.example.test "), std::string::npos);
  EXPECT_NE(policy.find("script-src 'self';"), std::string::npos);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(client_->Get("/missing.js")->status, 404);
}

TEST_F(PageServerTest, AnswersCommandsAsTheContractSays) {
  auto ok = call("echo", R"({"b":2,"a":1})");
  ASSERT_TRUE(ok);
  // Keys are sorted: "b" came before "a" in the request, but the value holds "a" first.
  EXPECT_EQ(ok->body, R"({"ok":true,"value":{"a":1,"b":2}})");
  EXPECT_EQ(call("fails")->body, R"({"error":"It failed.","ok":false})");
  EXPECT_EQ(call("fails_with_code")->body,
            R"({"code":"ai.no_key","error":"No AI key saved for openai.","ok":false,)"
            R"("params":{"provider":"openai"}})");
  // Command names are matched case-sensitively, so "Echo" is unknown.
  EXPECT_EQ(call("Echo")->body, R"({"error":"Unknown command \"Echo\".","ok":false})");
  EXPECT_EQ(call("echo", "{not json")->body,
            R"({"error":"The command arguments are not valid JSON.","ok":false})");
  auto bytes = call("bytes");
  EXPECT_EQ(bytes->get_header_value("Content-Type"), "application/octet-stream");
  // Built with an explicit length of 4, because the leading zero byte would otherwise end the
  // string.
  EXPECT_EQ(bytes->body, std::string("\x00\x01\x02\xff", 4));
}

TEST_F(PageServerTest, RefusesWrongTokensAndHosts) {
  const std::string port = std::to_string(port_);
  struct Case {
    std::string method, path;
    httplib::Headers headers;
    int status;
  };
  // Each guarded route refuses a missing token, a wrong token, or a foreign Host even when the
  // token is right. A loopback Host with the wrong port is refused, while `localhost` with the
  // right port is accepted.
  const Case cases[] = {
      {"POST", "/__ipc/echo", {}, 403},
      {"POST", "/__ipc/echo", {{"X-Orvane-Token", "wrong"}}, 403},
      {"POST",
       "/__ipc/echo",
       {{"X-Orvane-Token", server_->token()}, {"Host", "evil.test:" + port}},
       403},
      {"POST", "/__dialogs", {}, 403},
      {"GET", "/__events", {}, 403},
      {"GET", "/__events", {{"X-Orvane-Token", "wrong"}}, 403},
      {"GET",
       "/__events",
       {{"X-Orvane-Token", server_->token()}, {"Host", "evil.test:" + port}},
       403},
      {"POST", "/__control", {}, 403},
      {"GET", "/", {{"Host", "127.0.0.1:1"}}, 403},
      {"GET", "/", {{"Host", "localhost:" + port}}, 200},
      {"POST",
       "/__ipc/echo",
       {{"X-Orvane-Token", server_->token()}, {"Host", "localhost:" + port}},
       200},
  };
  for (const auto& c : cases) {
    auto res = c.method == "GET"
                   ? client_->Get(c.path.c_str(), c.headers)
                   : client_->Post(c.path.c_str(), c.headers, "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << c.method << " " << c.path;
  }
}

TEST_F(PageServerTest, RefusesBodiesFromTheirHeadersWithoutReadingThem) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  const std::string token = "X-Orvane-Token: " + server_->token() + "\r\n";
  // 400 MB is announced but never sent. A server that tried to read it would hang until the 10 s
  // timeout and fail the exchange.
  const std::string huge = "Content-Length: 400000000\r\n";
  // 65537 bytes: one past the 64 KiB cap, so the length header alone exceeds it.
  const std::string over_cap = "Content-Length: " + std::to_string(kTestBodyCap + 1) + "\r\n";
  std::string chunked_over_cap = "Transfer-Encoding: chunked\r\n\r\n";
  // Four 16384-byte chunks reach exactly 65536, the cap. The fifth takes the total to 81920, so
  // the refusal must come while chunks are being read.
  for (int i = 0; i < 5; ++i) {  // five chunks of 16 KiB: past the cap in the fifth
    chunked_over_cap += "4000\r\n" + std::string(0x4000, 'x') + "\r\n";
  }
  chunked_over_cap += "0\r\n\r\n";
  // The expected 413 text comes from the same function the server uses, so the test does not
  // restate its wording.
  const std::string too_large = request_too_large_text(kTestBodyCap);
  struct Case {
    const char* name;
    std::string request;  // headers only unless it says otherwise: no body is sent
    std::string status;
    std::string in_body;
  };
  const Case cases[] = {
      {"no token, 400 MB announced", "POST /__ipc/echo HTTP/1.1\r\n" + host + huge + "\r\n", "403",
       ""},
      {"no token, asking to continue",
       "POST /__ipc/echo HTTP/1.1\r\n" + host + huge + "Expect: 100-continue\r\n\r\n", "403", ""},
      {"foreign Host", "POST /__ipc/echo HTTP/1.1\r\nHost: evil.test\r\n" + token + huge + "\r\n",
       "403", ""},
      {"no token for the dialogs", "POST /__dialogs HTTP/1.1\r\n" + host + huge + "\r\n", "403",
       ""},
      {"token, over the cap", "POST /__ipc/echo HTTP/1.1\r\n" + host + token + over_cap + "\r\n",
       "413", too_large},
      {"token, over the cap, asking to continue",
       "POST /__ipc/echo HTTP/1.1\r\n" + host + token + over_cap + "Expect: 100-continue\r\n\r\n",
       "413", too_large},
      {"token, chunks past the cap (sent)",
       "POST /__ipc/echo HTTP/1.1\r\n" + host + token + chunked_over_cap, "413", too_large},
      {"a body where none is taken", "GET / HTTP/1.1\r\n" + host + huge + "\r\n", "413",
       "This request takes no body."},
      {"an unknown path", "POST /elsewhere HTTP/1.1\r\n" + host + huge + "\r\n", "413",
       "This request takes no body."},
  };
  for (const auto& c : cases) {
    const auto answer = raw_exchange(port_, c.request);
    EXPECT_TRUE(answer.text.starts_with("HTTP/1.1 " + c.status)) << c.name << "\n" << answer.text;
    // No case may send an interim 100 Continue, since the request is refused before any body is
    // wanted.
    EXPECT_EQ(answer.text.find("100 Continue"), std::string::npos) << c.name;
    EXPECT_NE(answer.text.find(c.in_body), std::string::npos) << c.name << "\n" << answer.text;
    // Closed rather than left open to read the body as the next request.
    EXPECT_TRUE(answer.closed) << c.name;
  }
  // The command log proves that no refused request reached a command.
  std::lock_guard lock(order_mutex_);
  EXPECT_TRUE(order_.empty());  // no refused request reached a command
}

TEST_F(PageServerTest, ReadsBodiesUpToTheCapHoweverTheyAreSent) {
  // The dump wraps the text in 11 characters of `{"text":""}`, giving 65516 + 11 = 65527 bytes,
  // just under the 65536 cap.
  const std::string args = Json{{"text", std::string(kTestBodyCap - 20, 'x')}}.dump();
  ASSERT_LE(args.size(), kTestBodyCap);
  auto whole = call("echo", args);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, R"({"ok":true,"value":)" + args + "}");
  // The same body in chunks.
  std::string chunked = "POST /__ipc/echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                        "\r\nX-Orvane-Token: " + server_->token() +
                        "\r\nTransfer-Encoding: chunked\r\n\r\n";
  // 65527 bytes split into 5000-byte pieces gives 13 full chunks and a last one of 527.
  for (std::size_t at = 0; at < args.size(); at += 5000) {
    const std::string piece = args.substr(at, 5000);
    char size[16];
    // Chunk sizes are hexadecimal, so a 5000-byte piece is announced as "1388".
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    chunked += size + piece + "\r\n";
  }
  chunked += "0\r\n\r\n";
  const auto answer = raw_exchange(port_, chunked);
  EXPECT_TRUE(answer.text.starts_with("HTTP/1.1 200")) << answer.text.substr(0, 200);
  EXPECT_NE(answer.text.find(R"({"ok":true,"value":)" + args + "}"), std::string::npos);
}

TEST_F(PageServerTest, LocalFileRouteServesOnlyExposedPaths) {
  test_support::TempHome home;
  const auto doc = home.write_file("a b.md", "# A").string();
  const auto other = home.write_file("other.md", "# B").string();
  // Percent-encodes every byte that is not alphanumeric, including '/', so "a b.md" becomes
  // "a%20b.md" and the route must decode the path itself.
  auto path_of = [](const std::string& p) {
    std::string out = "/__file/";
    for (unsigned char c : p) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(buf);
    }
    return out;
  };
  // Before exposure the file is forbidden, even though it exists.
  EXPECT_EQ(client_->Get(path_of(doc).c_str())->status, 403);
  ASSERT_EQ(call("expose", Json{{"path", doc}}.dump())->status, 200);
  auto res = client_->Get(path_of(doc).c_str());
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "# A");
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/markdown; charset=utf-8");
  // No CORS header is sent, so other origins cannot read local files through the browser.
  EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "");
  // Refused cases: a sibling that was never exposed, `..` traversal from the exposed file, a path
  // that resolves to the exposed file but spells it through `x/..`, a trailing NUL byte, and
  // relative traversal.
  for (const std::string& refused :
       {path_of(other), path_of(doc) + "%2F..%2Fother.md",
        path_of(home.path().string() + "/x/../a b.md"), path_of(doc) + "%00",
        std::string("/__file/..%2F..%2Fetc%2Fpasswd")}) {
    EXPECT_EQ(client_->Get(refused.c_str())->status, 403) << refused;
  }
  // Exposed, then gone: not found rather than forbidden.
  std::filesystem::remove(doc);
  // Once removed, the same exposed path gives 404, which tells the page the file is gone rather
  // than forbidden.
  EXPECT_EQ(client_->Get(path_of(doc).c_str())->status, 404);
}

TEST_F(PageServerTest, DialogAnswersAreConsumedInOrder) {
  auto post = [&](const std::string& body) {
    return client_->Post("/__dialogs", token(), body, "application/json");
  };
  // Each answer is a list of paths or null, where null means the dialog was cancelled. They are
  // taken one per dialog, oldest first.
  ASSERT_EQ(post(R"({"answers":[["/a.md"],null,["/b.md","/c.md"]]})")->status, 200);
  EXPECT_EQ(call("pick_one")->body, R"({"ok":true,"value":"/a.md"})");
  EXPECT_EQ(call("pick_one")->body, R"({"ok":true,"value":null})");
  EXPECT_EQ(call("pick_many")->body, R"({"ok":true,"value":["/b.md","/c.md"]})");
  EXPECT_EQ(call("pick_one")->body, R"({"ok":true,"value":null})");  // empty FIFO: cancelled
  ASSERT_EQ(post(R"({"answers":[["/d.md"]]})")->status, 200);
  // DELETE discards the queued answer, so the next pick finds an empty queue.
  ASSERT_EQ(client_->Delete("/__dialogs", token())->status, 200);
  EXPECT_EQ(call("pick_one")->body, R"({"ok":true,"value":null})");
  for (const char* bad :
       {"[]", R"({"answers":{}})", R"({"answers":[[1]]})", R"({"answers":["/a"]})", "x"}) {
    EXPECT_EQ(post(bad)->status, 400) << bad;
  }
}

TEST_F(PageServerTest, NumberedCallsRunInSendingOrderWhateverTheirArrival) {
  // Call 1 reaches the server before call 0; it must still run second.
  std::thread late([&] {
    // The 150 ms delay lets sequence 1 arrive first. The server must then hold it until sequence 0
    // has run.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    httplib::Client second("127.0.0.1", port_);
    auto headers = token();
    headers.emplace("X-Orvane-Sequence", "page:0");
    second.Post("/__ipc/echo", headers, R"({"n":0})", "application/json");
  });
  // Uses `fails` rather than `echo` so the log distinguishes the two calls. This call blocks until
  // sequence 0 arrives and runs.
  auto first = call("fails", "{}", {{"X-Orvane-Sequence", "page:1"}});
  late.join();
  ASSERT_TRUE(first);
  std::lock_guard lock(order_mutex_);
  // Arrival order was fails then echo, but the log must show echo first.
  EXPECT_EQ(order_, (std::vector<std::string>{"echo", "fails"}));
}

TEST_F(PageServerTest, TheEventStreamCarriesEveryEventOfACommandInOrder) {
  std::promise<int> opened;
  std::mutex mutex;
  std::condition_variable all_read;
  std::atomic<bool> hang_up{false};
  std::string received;
  std::size_t lines = 0;
  constexpr std::size_t kEvents = 1000;
  std::thread reader([&] {
    httplib::Client stream("127.0.0.1", port_);
    stream.Get(
        "/__events", token(),
        [&](const httplib::Response& res) {
          // Resolved when the stream's headers arrive, so no events are emitted before the
          // subscription exists.
          opened.set_value(res.status);
          return true;
        },
        [&](const char* data, std::size_t size) {
          std::lock_guard lock(mutex);
          received.append(data, size);
          // Counts newlines over everything received so far, because one event can be split across
          // reads.
          lines = static_cast<std::size_t>(std::count(received.begin(), received.end(), '\n'));
          if (lines >= kEvents) all_read.notify_all();
          // Returning false ends the stream, either once all events are in or after the test sets
          // `hang_up`.
          return lines < kEvents && !hang_up;  // then the test hangs up
        });
  });
  ASSERT_EQ(opened.get_future().get(), 200);
  auto answer = call("emit", R"({"count":1000})");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, R"({"ok":true,"value":1000})");
  {
    // The server wrote every event before the answer, but the stream is
    // another connection: its reader may still be taking them in.
    std::unique_lock lock(mutex);
    // Waits at most 10 s, so lost events fail the test instead of blocking it.
    EXPECT_TRUE(all_read.wait_for(lock, std::chrono::seconds(10), [&] { return lines >= kEvents; }))
        << lines << " of " << kEvents << " events arrived";
  }
  hang_up = true;  // ends the reader at the next heartbeat if events were lost
  reader.join();
  std::istringstream in(received);
  std::string line;
  std::size_t n = 0;
  while (std::getline(in, line)) {
    // Events are one JSON object per line. A blank line carries no event.
    if (line.empty()) continue;  // a heartbeat
    // Asserts exact text and order: event n must carry n in its payload.
    ASSERT_EQ(line, R"({"topic":"test","payload":{"n":)" + std::to_string(n) + "}}");
    ++n;
  }
  EXPECT_EQ(n, kEvents);
}

TEST_F(PageServerTest, ACancelReachesTheRunningCallOnArrival) {
  std::thread running([&] {
    // A separate client, because the blocked request would otherwise tie up `client_` for the
    // controls below.
    httplib::Client own("127.0.0.1", port_);  // a client is one request at a time
    auto headers = token();
    headers.emplace("X-Orvane-Sequence", "page:0");
    auto answer = own.Post("/__ipc/until_cancelled", headers, "{}", "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, R"({"ok":true,"value":"cancelled"})");
  });
  while (!running_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto control = [&](const std::string& body) {
    return client_->Post("/__control", token(), body, "application/json");
  };
  // An unknown sequence id cancels nothing and still answers successfully.
  EXPECT_EQ(control(R"({"cancel":"other:0"})")->body, R"({"ok":true,"value":{"cancelled":false}})");
  EXPECT_EQ(control(R"({"cancel":"page:0"})")->body, R"({"ok":true,"value":{"cancelled":true}})");
  running.join();
  // Once the call has answered, its sequence id no longer matches anything.
  EXPECT_EQ(control(R"({"cancel":"page:0"})")->body, R"({"ok":true,"value":{"cancelled":false}})")
      << "answered calls are forgotten";
  for (const char* bad : {"{}", R"({"cancel":0})", "x"})
    EXPECT_EQ(control(bad)->status, 400) << bad;
}

TEST(ServeOptions, ParsesTheContractAndRefusesTheRest) {
  auto options = parse_serve_options({"--port", "8123", "--service", "openai=http://127.0.0.1:9",
                                      "--service-api", "http://127.0.0.1:7/api"});
  ASSERT_TRUE(options);
  EXPECT_EQ(options->server.port, 8123);
  EXPECT_EQ(options->server.service_api, "http://127.0.0.1:7/api");
  ASSERT_EQ(options->services.size(), 1u);
  // Rejected: a flag without its value, port 0, a non-numeric port, a port above 65535, an unknown
  // flag, a stray positional argument, a service spec without `=`, and a service API with an ftp
  // scheme.
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{"--port"},
                                             {"--port", "0"},
                                             {"--port", "x1"},
                                             {"--port", "70000"},
                                             {"--bogus"},
                                             {"extra"},
                                             {"--service", "nonsense"},
                                             {"--service-api", "ftp://x"}}) {
    EXPECT_FALSE(parse_serve_options(bad)) << bad.front();
  }
}

}  // namespace
}  // namespace orvane::cli
