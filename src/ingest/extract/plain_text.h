// Plain text and Markdown: the file's text exactly as stored.
#pragma once

#include <filesystem>
#include <string>

#include "result.h"

namespace orvane::ingest {

// Reads the whole file; fails with the reader's text when it cannot be read
// or is not valid UTF-8. No normalisation: a byte-order mark and carriage
// returns stay.
Result<std::string> read_plain_text(const std::filesystem::path& path);

// Reads a whole file as bytes; the error is the operating system's text.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace orvane::ingest
