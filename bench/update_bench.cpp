// The self-updater on a package the size of a real installation: the
// programs of this build packed with a marker, signed with a fresh minisign
// key, served from 127.0.0.1. Times the check, and the download with its
// signature check, unpack and folder swap, as medians over several runs.
//
//   build/bench/bench_update [RUNS]
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "shell/updater/updater.h"
#include "support/update_fixtures.h"

namespace fs = std::filesystem;
using namespace orvane;

namespace {

// Sorts a copy and takes the element at size/2. With an even count this is the upper of the two
// middle values: for 4 values it takes index 2. The vector must not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric or zero argument makes atoi return 0, which is raised to 1, so median always has
  // at least one value.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path build = ORVANE_BUILD_DIR;
  test_support::TempFolder work;
  test_support::MinisignKeys keys;

  // The package: the test installation's files plus this build's programs.
  auto entries = test_support::installation_entries("0.1.2");
  // Counts only the programs found in the build folder; any that is missing is left out of both
  // the package and the total.
  std::uintmax_t program_bytes = 0;
  for (const char* name : {"orvane-tutor-cli", "orvane-tutor-pdftext"}) {
    const fs::path path = build / name;
    if (!fs::exists(path)) continue;
    program_bytes += fs::file_size(path);
    const std::string entry_name = std::string("bin/") + name;
    // An entry that the test installation already has is overwritten with the built program;
    // otherwise the program is appended as an executable with mode 0755.
    const auto existing = std::find_if(entries.begin(), entries.end(),
                                       [&](const auto& e) { return e.name == entry_name; });
    if (existing != entries.end()) {
      existing->contents = test_support::read_file(path);
    } else {
      entries.push_back(
          {.name = entry_name, .contents = test_support::read_file(path), .mode = 0755});
    }
  }
  if (fs::exists(build / "orvane-tutor")) {
    program_bytes += fs::file_size(build / "orvane-tutor");
    entries.push_back({.name = "lib/orvane-tutor-window",
                       .contents = test_support::read_file(build / "orvane-tutor"),
                       .mode = 0755});
  }
  const fs::path zip = work.path() / "package.zip";
  test_support::write_package(zip, entries);
  const std::string package = test_support::read_file(zip);
  // The signature is made over the zip file on disk, and the served bytes are read from that same
  // file, so the two match.
  const std::string signature = keys.sign(zip, "version:0.1.2");

  httplib::Server server;
  // Binds to any free port on loopback; the manifest URL and the endpoint are both built from that
  // port.
  const int port = server.bind_to_any_port("127.0.0.1");
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const std::string manifest = nlohmann::json{
      {"version", "0.1.2"},
      {"notes", "Faster search."},
      {"pub_date", "2026-12-01T10:00:00Z"},
      {"url", base + "/package.zip"},
      {"signature", signature}}.dump();
  // Only the path that the endpoint template yields for x86_64 and current version 0.1.1 gets the
  // manifest.
  server.Get("/desktop/updates/linux/x86_64/0.1.1",
             [&](const httplib::Request&, httplib::Response& res) {
               res.set_content(manifest, "application/json");
             });
  server.Get("/package.zip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(package, "application/zip");
  });
  // The loop waits until the server is running, so the first check does not race the listener
  // thread.
  std::thread listener([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  std::vector<double> checks, installs;
  for (int run = 0; run < runs; ++run) {
    // Each run gets a fresh 0.1.1 installation in its own folder, so every install swaps out an
    // old version rather than the one a previous run upgraded.
    const fs::path app = work.path() / ("run" + std::to_string(run)) / "orvane-tutor";
    test_support::make_installation(app, "0.1.1");
    updater::UpdaterConfig config;
    config.endpoint = base + "/desktop/updates/{{target}}/{{arch}}/{{current_version}}";
    config.public_key = keys.public_key_base64();
    config.current_version = "0.1.1";
    config.arch = "x86_64";
    config.executable = app / "bin" / "orvane-tutor";
    // Needed because the local server speaks plain HTTP.
    config.allow_loopback_http = true;

    auto start = std::chrono::steady_clock::now();
    const auto offer = updater::check_for_update(config);
    checks.push_back(ms_since(start));
    // Stops with exit code 1 when the check fails or offers no update; it prints "none" when the
    // check succeeded but returned no offer.
    if (!offer || !*offer) {
      std::fprintf(stderr, "no update offered: %s\n", offer ? "none" : offer.error().c_str());
      return 1;
    }
    start = std::chrono::steady_clock::now();
    // Download progress events are ignored.
    const auto installed =
        updater::download_and_install(config, **offer, [](const updater::DownloadEvent&) {});
    installs.push_back(ms_since(start));
    if (!installed) {
      std::fprintf(stderr, "install failed: %s\n", installed.error().c_str());
      return 1;
    }
  }
  // Stopping the server lets listen_after_bind return, so the join can finish.
  server.stop();
  listener.join();

  std::printf("update package: %.1f MB packed (%.1f MB of programs), %d runs over loopback\n",
              package.size() / 1048576.0, program_bytes / 1048576.0, runs);
  std::printf("update check: median %.1f ms\n", median(checks));
  // The throughput is the package size in MB divided by the median time in seconds: for example,
  // 40 MB in 500 ms gives 80 MB/s.
  std::printf("download, signature check, unpack and swap: median %.0f ms (%.0f MB/s of package)\n",
              median(installs), package.size() / 1048576.0 / (median(installs) / 1000.0));
  return 0;
}
