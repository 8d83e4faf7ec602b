// How an EPUB package names its content documents.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane::ingest {

// True for the media types text/html and application/xhtml+xml, and else for
// a name ending in .xhtml, .html or .htm (ASCII case-insensitive).
bool is_content_document(std::string_view href, std::optional<std::string_view> media_type);

// The archive entry an href of the package document at package_path names:
// the fragment is cut, backslashes become slashes, the href is taken relative
// to the package's folder, and empty, "." and ".." segments are resolved.
// Percent-escapes stay as written, since entry names are compared as bytes.
std::string resolve_package_href(std::string_view package_path, std::string_view href);

}  // namespace orvane::ingest
