// Reading a whole file: the program's own small files (a token, an
// identifier) and the learner's documents.
#pragma once

#include <filesystem>
#include <string>

#include "result.h"

namespace orvane::platform {

// The file's bytes; errors are the operating system's text.
Result<std::string> read_file(const std::filesystem::path& path);

// The file's text exactly as stored (a byte-order mark and carriage returns
// stay); bytes that are not valid UTF-8 fail with
// "stream did not contain valid UTF-8".
Result<std::string> read_text_file(const std::filesystem::path& path);

}  // namespace orvane::platform
