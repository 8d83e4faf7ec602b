// The link check, and the real GIO launch: a private XDG data and config
// folder whose default handler for http and https links is a script that
// records the arguments it was started with.
#include "account/external_url.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/linux/gio_url_opener.h"
#include "platform/read_file.h"

namespace orvane::account {
namespace {

namespace fs = std::filesystem;

// GLib reads the XDG folders once per process, so they are set up for the
// whole test program before any test runs.
class RecordingBrowser : public ::testing::Environment {
 public:
  static fs::path folder() { return folder_; }

  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvane-browser-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    fs::create_directories(folder_ / "data/applications");
    fs::create_directories(folder_ / "config");
    fs::create_directories(folder_ / "calls");
    const fs::path script = folder_ / "record.sh";
    // Each argument NUL-terminated; the file appears whole (rename). While
    // "hold" exists the script stays running, like a browser would.
    std::ofstream(script) << "#!/bin/sh\n"
                             "dir=$(dirname \"$0\")\n"
                             "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$dir/calls/.$$\"\n"
                             "mv \"$dir/calls/.$$\" \"$dir/calls/$$\"\n"
                             "n=0\n"
                             "while [ -e \"$dir/hold\" ] && [ $n -lt 200 ]; do sleep 0.1; n=$((n+1)); done\n"
                             "touch \"$dir/finished-$$\"\n";
    fs::permissions(script, fs::perms::owner_all);
    std::ofstream(folder_ / "data/applications/orvane-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recording browser\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n";
    std::ofstream(folder_ / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=orvane-test-browser.desktop\n"
           "x-scheme-handler/https=orvane-test-browser.desktop\n";
    setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (folder_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (folder_ / "config").c_str(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");
  }

  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

 private:
  static inline fs::path folder_;
};

const auto* const kBrowser = ::testing::AddGlobalTestEnvironment(new RecordingBrowser);

// The argument lists of the launches recorded so far (waiting up to 10 s for
// `expected` of them), removed once read; pids, when given, receives the
// process ids of the recording scripts.
std::vector<std::vector<std::string>> launches(std::size_t expected,
                                               std::vector<std::string>* pids = nullptr) {
  const fs::path calls = RecordingBrowser::folder() / "calls";
  auto count = [&] {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(calls)) {
      if (!entry.path().filename().string().starts_with(".")) ++n;
    }
    return n;
  };
  for (int i = 0; i < 100 && count() < expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::vector<std::vector<std::string>> all;
  for (const auto& entry : fs::directory_iterator(calls)) {
    if (entry.path().filename().string().starts_with(".")) continue;
    const std::string bytes = platform::read_file(entry.path()).value();
    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
      args.push_back(bytes.substr(start, end - start));
    }
    all.push_back(std::move(args));
    if (pids != nullptr) pids->push_back(entry.path().filename().string());
    fs::remove(entry.path());
  }
  return all;
}

TEST(AuthorizationUrl, OnlyHttpsAndLoopbackHttp) {
  struct Case {
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://orvane.example/auth/desktop-login/?code=1", true},
      {"https://", true},
      {"http://localhost", true},
      {"http://localhost/", true},
      {"http://localhost:5173/x", true},
      {"http://localhost?next=1", true},
      {"http://localhost#frag", true},
      {"http://127.0.0.1", true},
      {"http://127.0.0.1:8080/callback?a=1&b=2", true},
      {"http://localhost.example.com", false},
      {"http://localhost:80@evil.example", false},
      {"http://localhost@evil.example", false},
      {"http://localhost:", false},
      {"http://localhost:80x/", false},
      {"http://localhost\\@evil.example", false},
      {"http://127.0.0.10", false},
      {"http://127.0.0.1.nip.io", false},
      {"http://example.com", false},
      {"http://LOCALHOST", false},
      {"HTTPS://orvane.example", false},
      {"Https://orvane.example", false},
      {"ftp://orvane.example", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"orvane.example", false},
      {"localhost:5173", false},
      {" https://orvane.example", false},
      {"-https://orvane.example", false},
      {"--help", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_allowed_authorization_url(c.url), c.allowed) << c.url;
  }
}

TEST(OpenExternalUrl, HandsTheUrlToTheBrowserAsOneArgument) {
  platform::GioUrlOpener opener;
  const std::string urls[] = {
      "https://orvane.example/auth/desktop-login/?code=a&state=b",
      "https://orvane.example/cb?q='single' \"double\" a|b;c `id` $(id) %20 & done",
      "https://orvane.example/line\nbreak",
      "http://localhost:5173/x?y=1&z=2",
      "http://127.0.0.1",
  };
  for (const auto& url : urls) {
    ASSERT_TRUE(open_external_url(opener, url)) << url;
    EXPECT_EQ(launches(1), (std::vector<std::vector<std::string>>{{url}})) << url;
  }
}

TEST(OpenExternalUrl, RefusedLinksNeverReachTheBrowser) {
  platform::GioUrlOpener opener;
  for (const std::string url : {"http://localhost.example.com", "HTTPS://orvane.example",
                                "ftp://orvane.example", "-https://x", "file:///etc/passwd"}) {
    EXPECT_EQ(open_external_url(opener, url), Result<void>(fail(std::string(kUrlRefused)))) << url;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(launches(0).empty());
}

TEST(OpenExternalUrl, DoesNotWaitForTheBrowser) {
  const fs::path hold = RecordingBrowser::folder() / "hold";
  std::ofstream(hold) << "";
  platform::GioUrlOpener opener;
  ASSERT_TRUE(open_external_url(opener, "https://orvane.example/held"));
  std::vector<std::string> pids;
  ASSERT_EQ(launches(1, &pids).size(), 1u);
  // The browser is still running: it has recorded its arguments but not
  // finished.
  const fs::path finished = RecordingBrowser::folder() / ("finished-" + pids.at(0));
  EXPECT_FALSE(fs::exists(finished));
  fs::remove(hold);
  for (int i = 0; i < 100 && !fs::exists(finished); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(fs::exists(finished));
}

TEST(GioUrlOpener, TextWithoutASchemeIsRefusedBeforeAnyLaunch) {
  platform::GioUrlOpener opener;
  const std::string texts[] = {"-https://x", "--new-window", "/etc/passwd", "relative/path",
                               std::string("https://a\0b", 11)};
  for (const std::string& text : texts) {
    EXPECT_FALSE(opener.open(text)) << text;
  }
  // A scheme without a handler is GIO's error, reported as not opened.
  EXPECT_FALSE(opener.open("orvane-no-handler://x"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(launches(0).empty());
}

}  // namespace
}  // namespace orvane::account
