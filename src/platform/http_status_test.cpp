/*
 * Checks status_line against a table: standard codes get their reason phrase, while codes with
 * none, including ones outside 100 to 599, give the number alone.
 */
#include <gtest/gtest.h>

#include "platform/http_client.h"

namespace orvane::platform {
namespace {

TEST(StatusLine, NumberAndStandardReasonPhrase) {
  const std::pair<long, std::string> cases[] = {
      {100, "100 Continue"},
      {200, "200 OK"},
      {301, "301 Moved Permanently"},
      {400, "400 Bad Request"},
      {401, "401 Unauthorized"},
      {404, "404 Not Found"},
      {429, "429 Too Many Requests"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
      {511, "511 Network Authentication Required"},
      // no standard phrase: the number alone
      {306, "306"},
      {529, "529"},
      {99, "99"},
      {999, "999"},
      {0, "0"},
  };
  // Every pair is checked even after a mismatch, since EXPECT_EQ does not stop the test.
  for (const auto& [status, line] : cases) EXPECT_EQ(status_line(status), line);
}

}  // namespace
}  // namespace orvane::platform
