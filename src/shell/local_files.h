// The rules of the local-file route, shared by the desktop's local-file
// scheme and the test server's /__file/ path.
//
// A file is served only when its path text, percent-decoded, is exactly one
// that was exposed with expose_to_reader (compared byte for byte: nothing is
// canonicalised, so "..", "%2e%2e" or "//" variants of an exposed path never
// match), or when it lies below the application's resource directory (checked
// after resolving symlinks, so a link cannot lead out of it). Everything else
// is refused (403).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/reader_scope.h"

namespace orvane::shell {

// Decodes %XX escapes. nullopt for a malformed escape or a NUL byte.
std::optional<std::string> percent_decode(std::string_view text);

// The application's resource directory, <exe dir>/../share/orvane-tutor, when
// it exists.
std::optional<std::filesystem::path> resource_directory(const std::filesystem::path& executable);

struct LocalFileRules {
  const platform::AllowSet* allowed = nullptr;
  std::optional<std::filesystem::path> resource_dir;
};

// encoded_path: the percent-encoded absolute path taken from the URL.
// Returns the file path to open, or nullopt for "forbidden".
std::optional<std::string> allowed_local_file(const LocalFileRules& rules,
                                              std::string_view encoded_path);

// The Content-Type for one of the page's own assets, by its extension (any
// letter case).
std::string_view mime_type_for(std::string_view file_name);

// The Content-Type a local file is served with. Only what a reader frame
// shows as itself keeps its type: the library's document formats, images,
// plain text, and HTML and SVG (which the policy below sandboxes). Anything
// else, scripts and styles among them, is opaque bytes.
std::string_view local_file_type_for(std::string_view file_name);

// The Content-Security-Policy every local file is served under. A learner's
// file is data, never code: the sandbox gives it an opaque origin (it cannot
// reach the page, its storage or its bridge) and runs none of its scripts,
// and nothing may be fetched but the file itself (an image or SVG shown as
// a document loads itself). own_url: the absolute URL the file was asked
// for; its path is percent-encoded again here, so no character of a file
// name can end or extend a directive.
std::string local_file_policy(std::string_view own_url);

}  // namespace orvane::shell
