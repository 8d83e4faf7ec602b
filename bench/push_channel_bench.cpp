// The push channel of `serve`, on loopback, against a real PageServer:
//
// - CancelReachesRunningCommand: from sending POST /__control to the running
//   command seeing its cancel flag (the command polls it in a tight loop, so
//   the figure is the control path's own). The aim is well under 100 ms.
// - ThousandEventsThroughStream: a command emits 1,000 small events; the time
//   until its answer, which the server sends only once the page's event
//   stream has written them all.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "cli/page_server.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;
using commands::Json;
using commands::Reply;

// A one-page asset table, filled before the table that views it is made.
struct Page {
  Page() {
    page = *shell::brotli_compress("<!doctype html><html><head></head></html>");
    blob.assign(page.begin(), page.end());
    entries = {{{"/index.html", 0, page.size(), 41}}};
  }
  std::string page;
  std::vector<std::uint8_t> blob;
  std::array<shell::Asset, 1> entries;
};

struct Server {
  Server() {
    server = std::make_unique<cli::PageServer>(
        assets, cli::PageServerOptions{},
        [this](commands::CommandContext& context, const std::string& name,
               const nlohmann::json& args) -> shell::CommandOutcome {
          if (name == "spin") {
            running = true;
            while (!context.call.cancelled()) std::this_thread::yield();
            seen = Clock::now();
            return Result<Reply>(Reply::of(nullptr));
          }
          if (name == "emit") {
            const int count = args.at("count").get<int>();
            for (int i = 0; i < count; ++i)
              context.call.emit("bench", "{\"n\":" + std::to_string(i) + "}");
            return Result<Reply>(Reply::of(count));
          }
          return std::nullopt;
        });
    auto bound = server->bind();
    if (!bound) {
      std::fprintf(stderr, "bench_push_channel: %s\n", bound.error().c_str());
      std::exit(1);
    }
    port = *bound;
    thread = std::thread([this] { server->listen(); });
    httplib::Client probe("127.0.0.1", port);
    while (!probe.Get("/")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~Server() {
    server->stop();
    thread.join();
  }
  httplib::Headers headers() const { return {{"X-Orvane-Token", server->token()}}; }

  Page page;
  shell::AssetTable assets{page.entries, page.blob};
  std::unique_ptr<cli::PageServer> server;
  int port = 0;
  std::thread thread;
  std::atomic<bool> running = false;
  Clock::time_point seen;
};

void CancelReachesRunningCommand(benchmark::State& state) {
  Server server;
  httplib::Client control("127.0.0.1", server.port);
  int n = 0;
  for (auto _ : state) {
    const std::string call = "bench:" + std::to_string(n++);
    server.running = false;
    std::thread caller([&] {
      httplib::Client client("127.0.0.1", server.port);
      auto headers = server.headers();
      headers.emplace("X-Orvane-Sequence", call);
      client.Post("/__ipc/spin", headers, "{}", "application/json");
    });
    while (!server.running) std::this_thread::yield();
    const auto sent = Clock::now();
    control.Post("/__control", server.headers(), "{\"cancel\":\"" + call + "\"}",
                 "application/json");
    caller.join();
    state.SetIterationTime(std::chrono::duration<double>(server.seen - sent).count());
  }
}
BENCHMARK(CancelReachesRunningCommand)->UseManualTime()->Unit(benchmark::kMillisecond);

void ThousandEventsThroughStream(benchmark::State& state) {
  Server server;
  std::atomic<std::size_t> received = 0;
  std::atomic<bool> opened = false;
  std::atomic<bool> stop = false;
  std::thread reader([&] {
    httplib::Client stream("127.0.0.1", server.port);
    stream.Get(
        "/__events", server.headers(),
        [&](const httplib::Response&) {
          opened = true;
          return true;
        },
        [&](const char* data, std::size_t size) {
          for (std::size_t i = 0; i < size; ++i) received += data[i] == '\n';
          return !stop;
        });
  });
  while (!opened) std::this_thread::yield();
  httplib::Client client("127.0.0.1", server.port);
  for (auto _ : state) {
    client.Post("/__ipc/emit", server.headers(), "{\"count\":1000}", "application/json");
  }
  state.counters["events"] = static_cast<double>(received);
  stop = true;
  server.server->stop();
  reader.join();
}
BENCHMARK(ThousandEventsThroughStream)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
