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

// The Content-Type for a file name, by its extension (any letter case).
std::string_view mime_type_for(std::string_view file_name);

}  // namespace orvane::shell
