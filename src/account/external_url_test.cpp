// The link check, and the real GIO launch with a recording script as the
// default browser.
#include "account/external_url.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/linux/gio_url_opener.h"
#include "support/recording_browser.h"

namespace orvane::account {
namespace {

using orvane::test_support::RecordingBrowser;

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

// Goes through the real GIO opener with the recording browser; each URL, shell characters and a
// line break included, must arrive as one unchanged argument.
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
    EXPECT_EQ(RecordingBrowser::launches(1), (std::vector<std::vector<std::string>>{{url}})) << url;
  }
}

// These links fail the check before the opener is used. The 300 ms pause gives any stray launch
// time to be recorded before the empty list is checked.
TEST(OpenExternalUrl, RefusedLinksNeverReachTheBrowser) {
  platform::GioUrlOpener opener;
  for (const std::string url : {"http://localhost.example.com", "HTTPS://orvane.example",
                                "ftp://orvane.example", "-https://x", "file:///etc/passwd"}) {
    EXPECT_EQ(open_external_url(opener, url), Result<void>(fail(std::string(kUrlRefused)))) << url;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(RecordingBrowser::launches(0).empty());
}

// hold keeps the recording browser running, so a finished process before release would mean the
// call waited for it. release comes before the assertions so a failure cannot leave it held, and
// the loop then waits up to 100 × 100 ms for it to exit.
TEST(OpenExternalUrl, DoesNotWaitForTheBrowser) {
  RecordingBrowser::hold();
  platform::GioUrlOpener opener;
  const auto opened = open_external_url(opener, "https://orvane.example/held");
  std::vector<std::string> pids;
  const auto launched = RecordingBrowser::launches(1, &pids);
  // The browser has recorded its arguments but is still running.
  const bool finished_early = !pids.empty() && RecordingBrowser::finished(pids[0]);
  RecordingBrowser::release();
  ASSERT_TRUE(opened);
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_FALSE(finished_early);
  for (int i = 0; i < 100 && !RecordingBrowser::finished(pids[0]); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(RecordingBrowser::finished(pids[0]));
}

// The opener refuses these on its own: text that looks like an option, paths without a scheme, and
// a URL with an embedded NUL, which is built with an explicit length of 11 so the NUL stays in the
// string.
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
  EXPECT_TRUE(RecordingBrowser::launches(0).empty());
}

}  // namespace
}  // namespace orvane::account
