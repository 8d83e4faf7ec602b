/*
 * Tests the update manifest helpers: how dotted version strings are parsed and compared, which
 * JSON bodies parse_manifest accepts and how it words its refusals, how fill_endpoint fills the
 * endpoint template, and which URLs is_permitted_url lets through with and without loopback HTTP.
 * Each test walks a table of cases and prints the failing input with the assertion, so a bad case
 * names itself.
 */
#include "shell/updater/manifest.h"

#include <gtest/gtest.h>

namespace orvane::updater {
namespace {

TEST(UpdateVersionTest, ComparesPartByPartAsNumbers) {
  struct Case {
    const char* a;
    const char* b;
    std::strong_ordering order;
  };
  const Case cases[] = {
      {"0.1.10", "0.1.9", std::strong_ordering::greater},
      {"0.1.1", "0.1.1", std::strong_ordering::equal},
      {"1.2", "1.2.0", std::strong_ordering::equal},
      {"1.2.0.1", "1.2", std::strong_ordering::greater},
      {"0.9.99", "1.0", std::strong_ordering::less},
      {"2.0.0", "10.0.0", std::strong_ordering::less},
      {"0.01.2", "0.1.2", std::strong_ordering::equal},
  };
  for (const auto& c : cases) {
    const auto a = parse_version(c.a);
    const auto b = parse_version(c.b);
    // ASSERT ends the test at the first pair that does not parse, so the dereferences below never
    // touch an empty result.
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(compare_versions(*a, *b), c.order) << c.a << " vs " << c.b;
  }
}

// Every string here must be refused: an empty part, a leading or trailing dot, letters, a sign,
// surrounding spaces, an over-long part and too many parts.
TEST(UpdateVersionTest, RefusesWhatIsNotADottedNumber) {
  for (const char* text : {"", ".", "1.", ".1", "1..2", "v1.2", "1.2-beta", "1.2.x", " 1.2", "1.2 ",
                           "-1.0", "+1", "1234567890.0", "1.2.3.4.5.6.7.8.9"}) {
    EXPECT_FALSE(parse_version(text)) << '"' << text << '"';
  }
}

// Unknown fields such as extra are ignored. In the second manifest notes is null and pub_date is
// absent, and both come out as empty optionals.
TEST(UpdateManifestTest, ReadsTheFiveFields) {
  const auto manifest = parse_manifest(R"({"version":"0.1.2","notes":"Faster search.",
      "pub_date":"2026-12-01T10:00:00Z","url":"https://updates.example/p.zip",
      "signature":"untrusted comment: x","extra":[1,2]})");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->version, "0.1.2");
  EXPECT_EQ(manifest->notes, "Faster search.");
  EXPECT_EQ(manifest->pub_date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(manifest->url, "https://updates.example/p.zip");
  EXPECT_EQ(manifest->signature, "untrusted comment: x");

  const auto bare = parse_manifest(R"({"version":"1.0","notes":null,"url":"u","signature":"s"})");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_FALSE(bare->notes);
  EXPECT_FALSE(bare->pub_date);
}

// Each malformed body must fail with the shared prefix, and somewhere in the message with the name
// of the field at fault or the offending version text.
TEST(UpdateManifestTest, RefusesMalformedManifests) {
  struct Case {
    const char* json;
    const char* names;
  };
  const Case cases[] = {
      {"", "not JSON"},
      {"{\"version\":", "not JSON"},
      {"[]", "not a JSON object"},
      {R"({"url":"u","signature":"s"})", "\"version\""},
      {R"({"version":2,"url":"u","signature":"s"})", "\"version\""},
      {R"({"version":"next","url":"u","signature":"s"})", "\"next\""},
      {R"({"version":"1.0","signature":"s"})", "\"url\""},
      {R"({"version":"1.0","url":"u"})", "\"signature\""},
      {R"({"version":"1.0","url":"u","signature":"s","notes":{}})", "\"notes\""},
      {R"({"version":"1.0","url":"u","signature":"s","pub_date":5})", "\"pub_date\""},
  };
  for (const auto& c : cases) {
    const auto manifest = parse_manifest(c.json);
    ASSERT_FALSE(manifest) << c.json;
    EXPECT_TRUE(
        manifest.error().starts_with("The update server sent a malformed update description: "))
        << manifest.error();
    EXPECT_NE(manifest.error().find(c.names), std::string::npos) << manifest.error();
  }
  // A body one byte longer than kMaxManifestBytes is refused too.
  EXPECT_FALSE(parse_manifest(std::string(kMaxManifestBytes + 1, ' ')));
}

// Every occurrence of a known placeholder is replaced. An unknown placeholder and an unclosed pair
// of braces are left as written.
TEST(UpdateEndpointTest, FillsEveryPlaceholder) {
  EXPECT_EQ(
      fill_endpoint("https://u.example/desktop/updates/{{target}}/{{arch}}/{{current_version}}",
                    "linux", "aarch64", "0.1.1"),
      "https://u.example/desktop/updates/linux/aarch64/0.1.1");
  EXPECT_EQ(fill_endpoint("{{arch}}-{{arch}}{{other}}{{", "linux", "x86_64", "1"),
            "x86_64-x86_64{{other}}{{");
}

TEST(UpdateEndpointTest, PermitsHttpsAndLoopbackHttpOnlyWhenAllowed) {
  struct Case {
    const char* url;
    bool strict;
    bool loopback;
  };
  const Case cases[] = {
      {"https://updates.orvane.app/p.zip", true, true},
      {"HTTPS://updates.orvane.app/p.zip", true, true},
      {"https://", false, false},
      {"https:///p.zip", false, false},
      {"http://updates.orvane.app/p.zip", false, false},
      {"ftp://updates.orvane.app/p.zip", false, false},
      {"file:///etc/passwd", false, false},
      {"updates.orvane.app/p.zip", false, false},
      {"http://127.0.0.1:8123/p.zip", false, true},
      {"http://127.0.0.1/p.zip", false, true},
      {"http://127.0.0.1", false, true},
      {"http://127.0.0.1.example.net/p.zip", false, false},
      {"http://127.0.0.1:80@example.net/p.zip", false, false},
      {"http://127.0.0.1:/p.zip", false, false},
      {"http://localhost:8123/p.zip", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_permitted_url(c.url, false), c.strict) << c.url;
    EXPECT_EQ(is_permitted_url(c.url, true), c.loopback) << c.url;
  }
}

}  // namespace
}  // namespace orvane::updater
