/*
 * Reads the update server's JSON answer and checks version text and the URLs the updater may use.
 * parse_manifest caps the size, parses without exceptions, and reads the fields in a fixed order
 * through required_text and optional_text, stopping at the first bad one. parse_version and
 * compare_versions turn dotted numbers into parts and order them. fill_endpoint expands the
 * endpoint template, and is_permitted_url decides which URLs may be fetched. Every manifest error
 * shares the kMalformed prefix.
 */
#include "shell/updater/manifest.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

namespace orvane::updater {
namespace {

constexpr std::string_view kMalformed = "The update server sent a malformed update description: ";

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// A missing key and a non-text value fail alike, so "version": 12 is refused.
Result<std::string> required_text(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) {
    return fail(std::string(kMalformed) + "\"" + key + "\" is missing or not text.");
  }
  return found->get<std::string>();
}

// A null value is treated like an absent key; any other non-text value fails.
Result<std::optional<std::string>> optional_text(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) return fail(std::string(kMalformed) + "\"" + key + "\" is not text.");
  return std::optional<std::string>(found->get<std::string>());
}

}  // namespace

// Example: "0.1.10" gives {0, 1, 10}. "", "1.", "1..2", "+1" and "-1" fail. Nine digits stay below
// 2^32, so from_chars never overflows, and a ninth part is refused.
std::optional<Version> parse_version(std::string_view text) {
  Version version;
  // A handful of parts of at most nine digits each: enough for any release
  // number, and nothing can overflow.
  constexpr std::size_t kMaxParts = 8;
  constexpr std::size_t kMaxDigits = 9;
  while (true) {
    const std::size_t dot = std::min(text.find('.'), text.size());
    const std::string_view part = text.substr(0, dot);
    if (part.empty() || part.size() > kMaxDigits || version.parts.size() == kMaxParts) {
      return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    version.parts.push_back(value);
    if (dot == text.size()) return version;
    text.remove_prefix(dot + 1);
  }
}

// Missing parts count as 0, so 1.2 equals 1.2.0, and 1.10 is later than 1.9 because parts are
// numbers, not text.
std::strong_ordering compare_versions(const Version& a, const Version& b) {
  const std::size_t n = std::max(a.parts.size(), b.parts.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t x = i < a.parts.size() ? a.parts[i] : 0;
    const std::uint32_t y = i < b.parts.size() ? b.parts[i] : 0;
    if (x != y) return x <=> y;
  }
  return std::strong_ordering::equal;
}

Result<UpdateManifest> parse_manifest(std::string_view json) {
  if (json.size() > kMaxManifestBytes) {
    return fail(std::string(kMalformed) + "it is larger than 1 MiB.");
  }
  // With exceptions off, bad input yields a discarded value instead of throwing.
  const auto parsed = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return fail(std::string(kMalformed) + "it is not JSON.");
  if (!parsed.is_object()) return fail(std::string(kMalformed) + "it is not a JSON object.");

  UpdateManifest manifest;
  auto version = required_text(parsed, "version");
  if (!version) return fail(version.error());
  // The version only has to parse; the text itself is stored.
  if (!parse_version(*version)) {
    return fail(std::string(kMalformed) + "the version \"" + *version +
                "\" is not a dotted number.");
  }
  manifest.version = std::move(*version);
  auto notes = optional_text(parsed, "notes");
  if (!notes) return fail(notes.error());
  manifest.notes = std::move(*notes);
  auto pub_date = optional_text(parsed, "pub_date");
  if (!pub_date) return fail(pub_date.error());
  manifest.pub_date = std::move(*pub_date);
  auto url = required_text(parsed, "url");
  if (!url) return fail(url.error());
  manifest.url = std::move(*url);
  auto signature = required_text(parsed, "signature");
  if (!signature) return fail(signature.error());
  manifest.signature = std::move(*signature);
  return manifest;
}

// Scans left to right and tries the names at each position. Replacement values are not scanned
// again, and an unknown "{{x}}" is copied as it is. Example: "/{{target}}/{{arch}}" with linux and
// x86_64 gives "/linux/x86_64".
std::string fill_endpoint(std::string_view endpoint, std::string_view target, std::string_view arch,
                          std::string_view current_version) {
  const std::pair<std::string_view, std::string_view> fields[] = {
      {"{{target}}", target}, {"{{arch}}", arch}, {"{{current_version}}", current_version}};
  std::string out;
  std::size_t i = 0;
  while (i < endpoint.size()) {
    bool replaced = false;
    for (const auto& [name, value] : fields) {
      if (endpoint.substr(i).starts_with(name)) {
        out += value;
        i += name.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += endpoint[i++];
  }
  return out;
}

bool is_permitted_url(std::string_view url, bool allow_loopback_http) {
  const auto host_follows = [&](std::size_t prefix) {
    return url.size() > prefix && url[prefix] != '/' && url[prefix] != '?' && url[prefix] != '#';
  };
  if (starts_with_nocase(url, "https://")) return host_follows(8);
  if (!allow_loopback_http || !starts_with_nocase(url, "http://127.0.0.1")) return false;
  // Exactly that host: an optional port, then a path or the end; never more
  // host text (http://127.0.0.1.example.net) or user info
  // (http://127.0.0.1:1@example.net).
  std::string_view rest = url.substr(16);
  if (rest.starts_with(':')) {
    const std::size_t digits = rest.find_first_not_of("0123456789", 1);
    if (digits == 1) return false;
    rest.remove_prefix(std::min(digits, rest.size()));
  }
  return rest.empty() || rest[0] == '/';
}

}  // namespace orvane::updater
