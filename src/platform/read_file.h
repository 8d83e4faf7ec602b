// Reading a whole file: the program's own small files (a token, an
// identifier) and the learner's documents.
//
// Only regular files are read: the file is opened without blocking and
// checked before the first read, so a FIFO or a device at the path is
// refused at once instead of hanging the reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "result.h"

namespace orvane::platform {

// The error of a file longer than the max_bytes it was read with.
inline constexpr std::string_view kFileTooLarge = "File too large";

inline constexpr std::uint64_t kNoSizeLimit = std::numeric_limits<std::uint64_t>::max();

// The file's bytes; errors are the operating system's text, "Is a
// directory" for a folder and "Not a regular file" for anything else that
// is no file.
Result<std::string> read_file(const std::filesystem::path& path,
                              std::uint64_t max_bytes = kNoSizeLimit);

// The file's text exactly as stored (a byte-order mark and carriage returns
// stay); bytes that are not valid UTF-8 fail with
// "stream did not contain valid UTF-8".
Result<std::string> read_text_file(const std::filesystem::path& path,
                                   std::uint64_t max_bytes = kNoSizeLimit);

// Whether path names a regular file (after symbolic links), with the errors
// of read_file.
Result<void> check_regular_file(const std::filesystem::path& path);

}  // namespace orvane::platform
