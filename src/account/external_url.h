// Opening the online service's authorization page in the learner's browser.
//
// Only two kinds of link may leave the program this way: "https://" links,
// and plain-HTTP links to this machine (host exactly "localhost" or
// "127.0.0.1", an optional ":digits" port, then the end, "/", "?" or "#").
// A plain prefix test would also pass "http://localhost.example.com" or
// "http://localhost:80@evil.example", which are other hosts.
#pragma once

#include <string>
#include <string_view>

#include "platform/url_opener.h"
#include "result.h"

namespace orvane::account {

inline constexpr std::string_view kUrlRefused =
    "Only HTTPS or localhost authorization URLs are allowed.";
inline constexpr std::string_view kUrlNotOpened = "Could not open the browser authorization URL.";
inline constexpr std::string_view kUrlOpened = "Browser authorization opened.";

// The scheme is compared as written: "HTTPS://" is refused.
bool is_allowed_authorization_url(std::string_view url);

// Checks the URL, then hands it to the opener as one argument. Every failure
// to launch is kUrlNotOpened.
Result<void> open_external_url(platform::UrlOpener& opener, const std::string& url);

}  // namespace orvane::account
