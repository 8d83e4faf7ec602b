// The self-updater end to end: a loopback update server, packages signed
// with a key pair made by the real minisign tool, an installation folder in
// a temporary folder, and the restart started as a real process.
#include "shell/updater/updater.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "shell/updater/restart.h"
#include "support/update_fixtures.h"

namespace orvane::updater {
namespace {

namespace fs = std::filesystem;
using test_support::MinisignKeys;
using test_support::TempFolder;

// Stands in for the update host: the endpoint of version 0.1.1 on
// linux/x86_64 and the package under several paths.
class UpdateServer {
 public:
  // Registers every route, binds the loopback address on a free port and serves from a separate
  // thread; the constructor spins until the server runs, so a test can send requests as soon as
  // the fixture exists.
  UpdateServer() {
    // The path is fixed to 0.1.1, so the configured endpoint must expand to linux, x86_64 and
    // 0.1.1 to reach it; every other version path gets the server's 404.
    server_.Get("/desktop/updates/linux/x86_64/0.1.1",
                [this](const httplib::Request&, httplib::Response& res) {
                  // Handlers run on the server thread while the test thread calls answer, so both
                  // sides take the same mutex.
                  std::lock_guard lock(mutex_);
                  res.status = endpoint_status_;
                  // An empty manifest, as with the default 204, sends a response without a body.
                  if (!manifest_.empty()) res.set_content(manifest_, "application/json");
                });
    server_.Get("/package.zip", [this](const httplib::Request&, httplib::Response& res) {
      // package() returns a copy taken under the lock, so each request serves whatever set_package
      // stored last.
      res.set_content(package(), "application/zip");
    });
    // No Content-Length: the page then shows "?" as the total.
    server_.Get("/chunked.zip", [this](const httplib::Request&, httplib::Response& res) {
      // The lambda holds its own copy of the bytes taken at request time and is called with a
      // growing offset, writing at most 4096 bytes per call; a 10000-byte package goes out as
      // 4096, 4096 and 1808 bytes, and the last call ends the stream.
      res.set_chunked_content_provider(
          "application/zip", [bytes = package()](std::size_t offset, httplib::DataSink& sink) {
            const std::size_t n = std::min<std::size_t>(4096, bytes.size() - offset);
            sink.write(bytes.data() + offset, n);
            if (offset + n == bytes.size()) sink.done();
            return true;
          });
    });
    // Announces the whole package, sends half, and drops the connection.
    server_.Get("/broken.zip", [this](const httplib::Request&, httplib::Response& res) {
      const std::string bytes = package();
      // The full size is announced, but the provider writes only up to half and returns false once
      // the offset reaches half; a 1000-byte package sends 500 bytes, then the connection is
      // dropped.
      res.set_content_provider(bytes.size(), "application/zip",
                               [bytes](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset >= bytes.size() / 2) return false;
                                 sink.write(bytes.data() + offset, bytes.size() / 2 - offset);
                                 return true;
                               });
    });
    // Binding to any port lets several fixtures run without a fixed port colliding.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until stop(), hence the thread.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() must come first so that listen_after_bind returns and the join does not wait forever.
  ~UpdateServer() {
    server_.stop();
    thread_.join();
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Sets the status and body that later requests to the endpoint receive.
  void answer(int status, std::string manifest) {
    std::lock_guard lock(mutex_);
    endpoint_status_ = status;
    manifest_ = std::move(manifest);
  }
  void set_package(std::string bytes) {
    std::lock_guard lock(mutex_);
    package_ = std::move(bytes);
  }
  std::string package() {
    std::lock_guard lock(mutex_);
    return package_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  // Until answer is called, the endpoint reports no update.
  int endpoint_status_ = 204;
  std::string manifest_;
  std::string package_;
};

// Defaults describe a correctly signed 0.1.2 package at /package.zip; each refusal case changes
// one field.
struct Published {
  std::string version = "0.1.2";
  // Differs from version only when a package signed for one version is offered as another.
  std::string signed_for = "0.1.2";  // the version in the trusted comment
  std::string path = "/package.zip";
  bool legacy = false;
  // Flips one bit after signing, so the signature covers different bytes.
  bool tamper = false;
  const MinisignKeys* keys = nullptr;                 // another publisher's keys
  // Left empty, publish packages a complete installation of version.
  std::vector<test_support::PackageEntry> entries{};  // instead of an installation
};

class UpdaterTest : public ::testing::Test {
 protected:
  // Each test starts from an installation of 0.1.1 under root_ and an updater aimed at the
  // loopback server.
  void SetUp() override {
    test_support::make_installation(app_, "0.1.1");
    config_.endpoint = server_.base() + "/desktop/updates/{{target}}/{{arch}}/{{current_version}}";
    config_.public_key = keys_.public_key_base64();
    config_.current_version = "0.1.1";
    config_.arch = "x86_64";
    config_.executable = app_ / "bin" / "orvane-tutor";
    config_.allow_loopback_http = true;
  }

  // Builds, signs and serves a package, and answers the endpoint with it.
  void publish(const Published& p) {
    // The package is built under work_, not root_, so it never shows up in the everything()
    // snapshots.
    const fs::path zip = work_.path() / ("orvane-tutor-" + p.version + ".zip");
    test_support::write_package(
        zip, p.entries.empty() ? test_support::installation_entries(p.version) : p.entries);
    const MinisignKeys& keys = p.keys ? *p.keys : keys_;
    // The trusted comment carries "version:" plus signed_for, and the signature is made before any
    // tampering.
    const std::string signature = keys.sign(zip, "version:" + p.signed_for, p.legacy);
    std::string bytes = test_support::read_file(zip);
    // Flips the lowest bit of the middle byte, after the signature was computed.
    if (p.tamper) bytes[bytes.size() / 2] ^= 1;
    server_.set_package(bytes);
    // The url points back at this server; a path with no route, such as /missing.zip, is answered
    // 404.
    server_.answer(200, nlohmann::json{{"version", p.version},
                                       {"notes", "Faster search."},
                                       {"pub_date", "2026-12-01T10:00:00Z"},
                                       {"url", server_.base() + p.path},
                                       {"signature", signature}}
                            .dump());
  }

  // Everything in the folder around the installation: the installation
  // itself and any staging folder left behind.
  std::map<std::string, std::string> everything() { return test_support::snapshot(root_.path()); }

  // Members initialize in declaration order: server_ must exist before SetUp uses base(), and
  // root_ before app_, which is built from root_.path().
  UpdateServer server_;
  MinisignKeys keys_;
  TempFolder root_;
  TempFolder work_;
  fs::path app_ = root_.path() / "orvane-tutor";
  UpdaterConfig config_;
};

TEST_F(UpdaterTest, OffersOnlyAVersionAboveTheRunningOne) {
  // A 204 without a body is a successful check that yields no offer.
  server_.answer(204, "");
  auto none = check_for_update(config_);
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(*none);

  // Equal and lower versions, even correctly signed, yield no offer.
  for (const char* version : {"0.1.1", "0.1.0", "0.0.9"}) {
    publish({.version = version, .signed_for = version});
    const auto offer = check_for_update(config_);
    ASSERT_TRUE(offer) << offer.error();
    EXPECT_FALSE(*offer) << version;
  }
  config_.current_version = "0.1.9";
  // The endpoint keeps 0.1.1 literally because the server only routes that path, while
  // current_version moves to 0.1.9.
  config_.endpoint = server_.base() + "/desktop/updates/{{target}}/{{arch}}/0.1.1";
  // 0.1.10 is above 0.1.9 only when compared part by part as numbers; as strings "0.1.10" sorts
  // below "0.1.9".
  publish({.version = "0.1.10", .signed_for = "0.1.10"});
  const auto offer = check_for_update(config_);
  ASSERT_TRUE(offer && *offer) << test_support::error_of(offer);
  EXPECT_EQ((*offer)->version, "0.1.10");
  EXPECT_EQ((*offer)->current_version, "0.1.9");
  EXPECT_EQ((*offer)->date, "2026-12-01T10:00:00Z");
  EXPECT_EQ((*offer)->body, "Faster search.");
}

TEST_F(UpdaterTest, AnswersThatAreNotAnUpdateAreErrors) {
  struct Case {
    int status;
    std::string manifest;
    const char* error;
  };
  const Case cases[] = {
      {500, "", "The update server answered 500."},
      {200, "<html>", "The update server sent a malformed update description: it is not JSON."},
      {200, R"({"version":"0.1.2","url":"http://updates.example/p.zip","signature":"s"})",
       "The update server offered a package that is not at an HTTPS address."},
      {200, R"({"version":"0.1.2","url":"ftp://127.0.0.1/p.zip","signature":"s"})",
       "The update server offered a package that is not at an HTTPS address."},
  };
  // Each case reuses the same config and only changes what the endpoint answers.
  for (const auto& c : cases) {
    server_.answer(c.status, c.manifest);
    EXPECT_EQ(test_support::error_of(check_for_update(config_)), c.error);
  }

  UpdaterConfig unconfigured = config_;
  // An empty public key is reported before any request is made.
  unconfigured.public_key.clear();
  EXPECT_EQ(test_support::error_of(check_for_update(unconfigured)),
            "Updates are not configured in this build.");
  UpdaterConfig strict = config_;
  strict.allow_loopback_http = false;
  EXPECT_EQ(test_support::error_of(check_for_update(strict)),
            "The update endpoint of this build is not an HTTPS address.");
  UpdaterConfig unreachable = config_;
  // Nothing listens on port 1, so only the message prefix is compared; the rest depends on the
  // system's error.
  unreachable.endpoint = "http://127.0.0.1:1/desktop/updates/{{target}}/{{arch}}/x";
  EXPECT_TRUE(test_support::error_of(check_for_update(unreachable))
                  .starts_with("The update server could not be reached: "));
}

TEST_F(UpdaterTest, InstallsTheNewVersionReportsProgressAndRestartsIntoIt) {
  // With and without an announced length.
  for (const char* path : {"/package.zip", "/chunked.zip"}) {
    SCOPED_TRACE(path);
    // The previous iteration upgraded the folder to 0.1.2, so a fresh 0.1.1 installation is made
    // first.
    fs::remove_all(app_);
    test_support::make_installation(app_, "0.1.1");
    publish({.path = path});
    const auto offer = check_for_update(config_);
    ASSERT_TRUE(offer && *offer) << test_support::error_of(offer);

    std::vector<DownloadEvent> events;
    const auto installed = download_and_install(
        config_, **offer, [&](const DownloadEvent& event) { events.push_back(event); });
    ASSERT_TRUE(installed) << installed.error();

    const std::uint64_t size = server_.package().size();
    // At least a started event, one progress event and a finished event.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, DownloadEvent::Kind::started);
    // Only /package.zip sends a Content-Length; the chunked route leaves it unknown.
    EXPECT_EQ(events.front().content_length,
              std::string_view(path) == "/package.zip" ? std::optional(size) : std::nullopt);
    EXPECT_EQ(events.back().kind, DownloadEvent::Kind::finished);
    std::uint64_t downloaded = 0;
    // Every event between the first and the last is progress, and their chunk lengths add up to
    // the package size.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i].kind, DownloadEvent::Kind::progress);
      downloaded += events[i].chunk_length;
    }
    EXPECT_EQ(downloaded, size);

    // The folder now holds exactly the new version, and nothing is left
    // beside it.
    TempFolder expected;
    test_support::make_installation(expected.path(), "0.1.2");
    EXPECT_EQ(test_support::snapshot(app_), test_support::snapshot(expected.path()));
    // Exactly one entry, the installation, remains beside it: no staging or backup folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_.path()), fs::directory_iterator()), 1);
  }

  // The restart starts the program from its installed path: the new one.
  const fs::path mark = work_.path() / "restarted";
  // The started program inherits this variable; the test expects it to write its version into that
  // file.
  setenv("ORVANE_TEST_RESTARTED", mark.c_str(), 1);
  ASSERT_TRUE(start_program(config_.executable));
  // Polls for at most 500 × 10 ms, that is five seconds.
  for (int i = 0; i < 500 && !fs::exists(mark); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The file may exist before its contents are written, so the test waits a little longer before
  // reading it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(test_support::read_file(mark), "0.1.2");
  unsetenv("ORVANE_TEST_RESTARTED");
}

TEST_F(UpdaterTest, ARefusedOrBrokenUpdateLeavesTheInstallationAsItWas) {
  MinisignKeys stranger;
  struct Case {
    const char* name;
    Published published;
    const char* error;
  };
  const Case cases[] = {
      {"tampered package", {.tamper = true}, "do not match its signature"},
      {"another publisher's key", {.keys = &stranger}, "signed with a different key"},
      {"legacy signature", {.legacy = true}, "legacy format"},
      {"older signed package replayed as newer",
       {.signed_for = "0.1.1"},
       "its signature is not for version 0.1.2"},
      {"connection broken halfway",
       {.path = "/broken.zip"},
       "The update could not be downloaded: "},
      {"package gone",
       {.path = "/missing.zip"},
       "The update could not be downloaded: the server answered 404."},
      {"signed package without the program",
       {.entries = {{.name = ".orvane-tutor-install", .contents = ""}}},
       "it does not hold bin/orvane-tutor"},
      {"signed package leaving its folder",
       {.entries = {{.name = "../orvane-tutor-evil", .contents = "x"}}},
       "leaves its folder"},
  };
  // Taken once; every refused case must leave root_ byte for byte as it was.
  const auto before = everything();
  for (const auto& c : cases) {
    publish(c.published);
    const auto offer = check_for_update(config_);
    // The check itself must succeed in every case, because each fault shows only while downloading
    // or installing.
    ASSERT_TRUE(offer && *offer) << c.name << ": " << test_support::error_of(offer);
    // No progress callback is passed here.
    const auto installed = download_and_install(config_, **offer, nullptr);
    ASSERT_FALSE(installed) << c.name;
    EXPECT_NE(installed.error().find(c.error), std::string::npos)
        << c.name << ": " << installed.error();
    EXPECT_EQ(everything(), before) << c.name;
  }
}

TEST_F(UpdaterTest, AnInstallationThisUserCannotChangeIsRefusedUntouched) {
  publish({});
  const auto offer = check_for_update(config_);
  ASSERT_TRUE(offer && *offer) << test_support::error_of(offer);

  // As the system's administrator would have installed it; run as nobody
  // when the tests run as root, whom permissions do not stop.
  fs::permissions(root_.path(), fs::perms(0755));
  // The installation folder becomes read-only, while its parent stays writable only by its owner.
  fs::permissions(app_, fs::perms(0555));
  const auto before = everything();
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // The install runs in a child so that dropping to uid and gid 65534 does not change the test
  // process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_fds[0]);
    // If the ids cannot be dropped, exit code 3 makes the parent's exit-status assertion fail.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    const auto installed = download_and_install(config_, **offer, nullptr);
    // The parent cannot see the child's result otherwise, so the text goes through the pipe.
    const std::string text = installed ? "installed" : installed.error().text();
    (void)!write(pipe_fds[1], text.data(), text.size());
    _exit(0);
  }
  // Closing the parent's write end lets read return end-of-file once the child exits.
  close(pipe_fds[1]);
  std::string text;
  char buffer[1024];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // Only a child that ran to its own _exit(0) passes this check.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(text.starts_with("The update cannot be installed: ")) << text;
  EXPECT_NE(text.find("cannot be changed by this user"), std::string::npos) << text;
  EXPECT_EQ(everything(), before);
}

}  // namespace
}  // namespace orvane::updater
