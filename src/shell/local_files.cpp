/*
 * Decides the local-file route. A requested path is percent-decoded and checked against the
 * exposed set or the resource directory, a Content-Type is chosen from its extension, and a
 * Content-Security-Policy is built for the served file. allowed_local_file tries the exact exposed
 * text before the filesystem check. local_file_policy re-encodes the requested path so that it can
 * sit inside the policy text.
 */
#include "shell/local_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "library/formats.h"
#include "shell/app_identity.h"
#include "text/unicode.h"

namespace orvane::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool has_dot_segment_or_empty_segment(std::string_view path) {
  // "/" or a path ending in '/' yields an empty last segment, because the loop runs once more when
  // start equals the size; "/a//b" yields an empty one in the middle.
  std::size_t start = 1;  // after the leading '/'
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const auto segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

bool below_resource_dir(const std::filesystem::path& dir, const std::string& path) {
  // Text checks come first: no "." or ".." segment, and the path must start with the directory
  // plus '/', so ".../orvane-tutor-other/x" does not pass as ".../orvane-tutor".
  if (path.empty() || path.front() != '/' || has_dot_segment_or_empty_segment(path)) return false;
  const std::string prefix = dir.string() + "/";
  if (!path.starts_with(prefix)) return false;
  std::error_code ec;
  // Both sides are resolved through symlinks, so a link inside the directory that points out of it
  // is refused. The regular-file check refuses directories.
  const auto real_dir = std::filesystem::canonical(dir, ec);
  if (ec) return false;
  const auto real_file = std::filesystem::canonical(path, ec);
  if (ec || !std::filesystem::is_regular_file(real_file, ec)) return false;
  return real_file.string().starts_with(real_dir.string() + "/");
}

// Every byte but the URL's unreserved characters as %XX.
std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Every other byte becomes two upper-case hex digits, e.g. ';' becomes %3B and a space becomes
    // %20.
    if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    }
  }
  return out;
}

struct KnownType {
  std::string_view extension;
  std::string_view type;
  bool shown_in_reader;  // a local file served as itself (see local_file_type_for)
};

// Rows marked false still answer mime_type_for, but local_file_type_for skips them and falls
// through to the library formats, then to octet-stream.
constexpr std::array<KnownType, 20> kKnownTypes{{
    {"html", "text/html; charset=utf-8", true},
    {"htm", "text/html; charset=utf-8", true},
    {"js", "text/javascript; charset=utf-8", false},
    {"mjs", "text/javascript; charset=utf-8", false},
    {"css", "text/css; charset=utf-8", false},
    {"json", "application/json", false},
    {"map", "application/json", false},
    {"svg", "image/svg+xml", true},
    {"png", "image/png", true},
    {"jpg", "image/jpeg", true},
    {"jpeg", "image/jpeg", true},
    {"gif", "image/gif", true},
    {"webp", "image/webp", true},
    {"bmp", "image/bmp", true},
    {"ico", "image/x-icon", false},
    {"woff", "font/woff", false},
    {"woff2", "font/woff2", false},
    {"ttf", "font/ttf", false},
    {"wasm", "application/wasm", false},
    {"bcmap", "application/octet-stream", false},
}};

// The type of a file name by its extension (any letter case): the table
// above (only its reader rows when reader_only), then the library's
// document formats.
std::string_view type_by_extension(std::string_view file_name, bool reader_only) {
  const auto slash = file_name.find_last_of('/');
  // Only the base name's last dot counts, so "/a.b/README" has no extension.
  const auto base = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  const auto dot = base.find_last_of('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string ext = text::ascii_lower(base.substr(dot + 1));
  for (const auto& known : kKnownTypes) {
    if (known.extension == ext && (known.shown_in_reader || !reader_only)) return known.type;
  }
  for (const auto& format : library::document_formats()) {
    if (format.extension == ext) return format.mime_type;
  }
  return "application/octet-stream";
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Two characters must follow the '%': a "%2" at the end of the text gives i + 2 equal to the
      // size and is refused.
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Applies to decoded and literal bytes alike, so both "%00" and a raw NUL are refused.
    if (c == '\0') return std::nullopt;
    out.push_back(c);
  }
  return out;
}

std::optional<std::filesystem::path> resource_directory(const std::filesystem::path& executable) {
  const auto dir = executable.parent_path() / std::string(kResourceDirFromBin);
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return std::nullopt;
  // lexically_normal folds the "bin/.." step, so the text-prefix test in below_resource_dir can
  // match an absolute path written without it.
  return dir.lexically_normal();
}

std::optional<std::string> allowed_local_file(const LocalFileRules& rules,
                                              std::string_view encoded_path) {
  auto path = percent_decode(encoded_path);
  if (!path || path->empty()) return std::nullopt;
  // The exposed set is asked first, with the decoded text as it is; a null set leaves only the
  // resource directory rule.
  if (rules.allowed != nullptr && rules.allowed->contains(*path)) return path;
  if (rules.resource_dir && below_resource_dir(*rules.resource_dir, *path)) return path;
  return std::nullopt;
}

std::string_view mime_type_for(std::string_view file_name) {
  return type_by_extension(file_name, false);
}

std::string_view local_file_type_for(std::string_view file_name) {
  return type_by_extension(file_name, true);
}

std::string local_file_policy(std::string_view own_url) {
  // scheme://host[:port] stays as it is (ours, never the learner's); the
  // path is taken apart and encoded again byte by byte. CSP compares paths
  // after percent-decoding both sides, so this names the same file.
  const auto scheme_end = own_url.find("://");
  const auto path_start =
      scheme_end == std::string_view::npos ? own_url.size() : own_url.find('/', scheme_end + 3);
  const auto origin = own_url.substr(0, std::min(path_start, own_url.size()));
  std::string path = "/";
  if (path_start < own_url.size()) {
    // The raw path stops at the first '?' or '#', or runs to the end of the URL when neither
    // occurs, because npos minus the start still reaches past the end.
    const auto raw =
        own_url.substr(path_start + 1, own_url.find_first_of("?#", path_start) - (path_start + 1));
    // For ".../__file/%2Fa%2Fx;%20y.html", the raw part decodes to "__file//a/x; y.html" and
    // encodes to "__file%2F%2Fa%2Fx%3B%20y.html". A malformed escape keeps the raw text, whose '%'
    // then becomes %25.
    path += percent_encode(percent_decode(raw).value_or(std::string(raw)));
  }
  const std::string self = std::string(origin) + path;
  return "sandbox; default-src 'none'; img-src " + self + "; media-src " + self + "; style-src " +
         self;
}
}  // namespace orvane::shell
