// Starting the program anew, for the process-control "restart".
#pragma once

#include <filesystem>

#include "result.h"

namespace orvane::updater {

// Starts executable as a new process with this one's environment and no
// arguments, without waiting for it. The caller then ends this process.
Result<void> start_program(const std::filesystem::path& executable);

}  // namespace orvane::updater
