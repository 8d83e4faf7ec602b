// The identifier that names this installation towards the online service:
// "desktop-{nanos}-{pid}", made once and kept as the whole content of
// "device-id" in the library directory.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "result.h"

namespace orvane::account {

inline constexpr std::string_view kDeviceIdFile = "device-id";

// The stored identifier exactly as the file holds it (not trimmed), or a new
// one written there (the library folder is made first when missing). A file
// that cannot be read, or is not UTF-8 text, is the error and stays as it
// is: replacing it would rename the device.
Result<std::string> get_or_create_device_id(const std::filesystem::path& directory);

}  // namespace orvane::account
