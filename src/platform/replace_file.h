// Writing a whole file so that it either holds all of the new text or stays
// as it was.
//
// The text goes to a new file beside the target, is flushed to the disk and
// then renamed over the target in one step, so a full disk, a removed folder
// or a crash half-way never leaves a cut-off file where the learner's earlier
// one was. Safe to call from any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "result.h"

namespace orvane::platform {

// Creates or replaces target with exactly text. A target that is a symbolic
// link is followed, so the file it names is replaced and the link stays. A
// replaced file keeps its permission bits; a new one gets the usual ones
// (0666 less the umask). Errors are the operating system's text; the
// temporary file is removed on every failure.
Result<void> replace_file(const std::filesystem::path& target, std::string_view text);

}  // namespace orvane::platform
