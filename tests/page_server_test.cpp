// The HTTP transport of "serve": routes, guards and ordering, against a real
// loopback server with a small asset table and probe commands.
#include "cli/page_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <array>
#include <chrono>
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
    page = *shell::brotli_compress("<!doctype html><html><head><title>t</title></head></html>");
    blob.assign(page.begin(), page.end());
    entries = {{{"/index.html", 0, page.size(), 57}}};
  }
  std::string page;
  std::vector<std::uint8_t> blob;
  std::array<shell::Asset, 1> entries;
};

class PageServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(*shell::AssetTable(assets_.entries, assets_.blob).contents(assets_.entries[0]),
              "<!doctype html><html><head><title>t</title></head></html>");
    server_ = std::make_unique<PageServer>(
        table_,
        PageServerOptions{.port = std::nullopt, .service_api = "https://api.example.test/v1", .endpoints = {}},
        [this](commands::CommandContext& context, const std::string& name,
               const nlohmann::json& args) { return run(context, name, args); });
    auto port = server_->bind();
    ASSERT_TRUE(port);
    port_ = *port;
    thread_ = std::thread([this] { server_->listen(); });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    for (int i = 0; i < 100 && !client_->Get("/"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  void TearDown() override {
    server_->stop();
    thread_.join();
  }

  CommandOutcome run(commands::CommandContext& context, const std::string& name,
                     const nlohmann::json& args) {
    {
      std::lock_guard lock(order_mutex_);
      order_.push_back(name);
    }
    if (name == "echo") return Result<Reply>(Reply::of(Json::parse(args.dump())));
    if (name == "fails") return Result<Reply>(fail("It failed."));
    if (name == "bytes") return Result<Reply>(Reply::of_bytes({0, 1, 2, 255}));
    if (name == "expose") {
      context.reader_scope->allow_file(args.at("path").get<std::string>());
      return Result<Reply>(Reply::of(nullptr));
    }
    if (name == "pick_one") {
      auto picked = context.dialogs->pick_one({"Documents", {"md"}});
      return Result<Reply>(Reply::of(*picked ? Json((*picked)->string()) : Json(nullptr)));
    }
    if (name == "pick_many") {
      Json list = Json::array();
      const auto picked = context.dialogs->pick_many({"Documents", {"md"}});
      for (const auto& p : *picked) list.push_back(p.string());
      return Result<Reply>(Reply::of(list));
    }
    return std::nullopt;
  }

  httplib::Headers token() const { return {{"X-Orvane-Token", server_->token()}}; }
  httplib::Result call(const std::string& name, const std::string& body = "{}",
                       httplib::Headers extra = {}) {
    auto headers = token();
    headers.insert(extra.begin(), extra.end());
    return client_->Post(("/__ipc/" + name).c_str(), headers, body, "application/json");
  }

  TestAssets assets_;
  shell::AssetTable table_{assets_.entries, assets_.blob};
  std::unique_ptr<PageServer> server_;
  int port_ = 0;
  std::thread thread_;
  std::unique_ptr<httplib::Client> client_;
  std::mutex order_mutex_;
  std::vector<std::string> order_;
};

TEST_F(PageServerTest, ServesThePageWithTokenServiceApiAndPolicy) {
  auto res = client_->Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find("<head><meta name=\"orvane-bridge-token\" content=\"" +
                           server_->token() + "\">"),
            std::string::npos);
  EXPECT_NE(
      res->body.find("<meta name=\"orvane-service-api\" content=\"https://api.example.test/v1\">"),
      std::string::npos);
  const auto policy = res->get_header_value("Content-Security-Policy");
  EXPECT_NE(policy.find("connect-src 'self' http://127.0.0.1:" + std::to_string(port_)),
            std::string::npos);
  EXPECT_NE(policy.find("https://api.example.test "), std::string::npos);
  EXPECT_NE(policy.find("script-src 'self';"), std::string::npos);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(client_->Get("/missing.js")->status, 404);
}

TEST_F(PageServerTest, AnswersCommandsAsTheContractSays) {
  auto ok = call("echo", R"({"b":2,"a":1})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->body, R"({"ok":true,"value":{"a":1,"b":2}})");
  EXPECT_EQ(call("fails")->body, R"({"error":"It failed.","ok":false})");
  EXPECT_EQ(call("Echo")->body, R"({"error":"Unknown command \"Echo\".","ok":false})");
  EXPECT_EQ(call("echo", "{not json")->body,
            R"({"error":"The command arguments are not valid JSON.","ok":false})");
  auto bytes = call("bytes");
  EXPECT_EQ(bytes->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_EQ(bytes->body, std::string("\x00\x01\x02\xff", 4));
}

TEST_F(PageServerTest, RefusesWrongTokensAndHosts) {
  const std::string port = std::to_string(port_);
  struct Case {
    std::string method, path;
    httplib::Headers headers;
    int status;
  };
  const Case cases[] = {
      {"POST", "/__ipc/echo", {}, 403},
      {"POST", "/__ipc/echo", {{"X-Orvane-Token", "wrong"}}, 403},
      {"POST",
       "/__ipc/echo",
       {{"X-Orvane-Token", server_->token()}, {"Host", "evil.test:" + port}},
       403},
      {"POST", "/__dialogs", {}, 403},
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

TEST_F(PageServerTest, LocalFileRouteServesOnlyExposedPaths) {
  test_support::TempHome home;
  const auto doc = home.write_file("a b.md", "# A").string();
  const auto other = home.write_file("other.md", "# B").string();
  auto path_of = [](const std::string& p) {
    std::string out = "/__file/";
    for (unsigned char c : p) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(buf);
    }
    return out;
  };
  EXPECT_EQ(client_->Get(path_of(doc).c_str())->status, 403);
  ASSERT_EQ(call("expose", Json{{"path", doc}}.dump())->status, 200);
  auto res = client_->Get(path_of(doc).c_str());
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "# A");
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/markdown; charset=utf-8");
  EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "");
  for (const std::string& refused :
       {path_of(other), path_of(doc) + "%2F..%2Fother.md",
        path_of(home.path().string() + "/x/../a b.md"), path_of(doc) + "%00",
        std::string("/__file/..%2F..%2Fetc%2Fpasswd")}) {
    EXPECT_EQ(client_->Get(refused.c_str())->status, 403) << refused;
  }
  // Exposed, then gone: not found rather than forbidden.
  std::filesystem::remove(doc);
  EXPECT_EQ(client_->Get(path_of(doc).c_str())->status, 404);
}

TEST_F(PageServerTest, DialogAnswersAreConsumedInOrder) {
  auto post = [&](const std::string& body) {
    return client_->Post("/__dialogs", token(), body, "application/json");
  };
  ASSERT_EQ(post(R"({"answers":[["/a.md"],null,["/b.md","/c.md"]]})")->status, 200);
  EXPECT_EQ(call("pick_one")->body, R"({"ok":true,"value":"/a.md"})");
  EXPECT_EQ(call("pick_one")->body, R"({"ok":true,"value":null})");
  EXPECT_EQ(call("pick_many")->body, R"({"ok":true,"value":["/b.md","/c.md"]})");
  EXPECT_EQ(call("pick_one")->body, R"({"ok":true,"value":null})");  // empty FIFO: cancelled
  ASSERT_EQ(post(R"({"answers":[["/d.md"]]})")->status, 200);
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
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    httplib::Client second("127.0.0.1", port_);
    auto headers = token();
    headers.emplace("X-Orvane-Sequence", "page:0");
    second.Post("/__ipc/echo", headers, R"({"n":0})", "application/json");
  });
  auto first = call("fails", "{}", {{"X-Orvane-Sequence", "page:1"}});
  late.join();
  ASSERT_TRUE(first);
  std::lock_guard lock(order_mutex_);
  EXPECT_EQ(order_, (std::vector<std::string>{"echo", "fails"}));
}

TEST(ServeOptions, ParsesTheContractAndRefusesTheRest) {
  auto options = parse_serve_options({"--port", "8123", "--service", "openai=http://127.0.0.1:9",
                                      "--service-api", "http://127.0.0.1:7/api"});
  ASSERT_TRUE(options);
  EXPECT_EQ(options->server.port, 8123);
  EXPECT_EQ(options->server.service_api, "http://127.0.0.1:7/api");
  ASSERT_EQ(options->services.size(), 1u);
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
