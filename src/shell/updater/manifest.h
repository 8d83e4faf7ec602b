// The update server's answer for this installation, and the version order.
//
// The endpoint answers 204 when there is nothing newer and 200 with a JSON
// manifest otherwise:
//   {"version": "0.1.2", "notes": "...", "pub_date": "2026-12-01T10:00:00Z",
//    "url": "https://.../orvane-tutor-0.1.2-linux-x86_64.zip",
//    "signature": "<the text of the package's .minisig file>"}
// `notes` and `pub_date` may be absent or null; the other three are required
// text. The manifest is outside input: everything here is parsing only and
// safe on any bytes.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace orvane::updater {

// Dotted decimal versions ("0.1.10"), compared part by part as numbers;
// missing trailing parts count as 0, so 1.2 == 1.2.0.
struct Version {
  std::vector<std::uint32_t> parts;
};
std::optional<Version> parse_version(std::string_view text);
std::strong_ordering compare_versions(const Version& a, const Version& b);

struct UpdateManifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
};

// Manifests larger than this are refused before parsing.
inline constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 20;

Result<UpdateManifest> parse_manifest(std::string_view json);

// The endpoint template with {{target}}, {{arch}} and {{current_version}}
// filled in (each may appear any number of times).
std::string fill_endpoint(std::string_view endpoint, std::string_view target, std::string_view arch,
                          std::string_view current_version);

// Whether the updater may fetch from url: HTTPS only, or, when
// allow_loopback_http is set (test builds), plain HTTP to 127.0.0.1.
bool is_permitted_url(std::string_view url, bool allow_loopback_http);

}  // namespace orvane::updater
