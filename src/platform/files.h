// Small questions and chores about files by path, for the program's own
// files (identifiers, tokens and keys it moves out of old plain-text files).
#pragma once

#include <filesystem>

namespace orvane::platform {

// Whether anything is at path (after symbolic links) that the program may
// look at; a file it cannot even look at counts as absent.
bool file_exists(const std::filesystem::path& path);

// Removes the file at path. A missing file or a refusal is ignored: callers
// remove copies whose removal is a courtesy (a secret already moved to the
// credential store), never data the learner still needs.
void remove_file_quietly(const std::filesystem::path& path);

}  // namespace orvane::platform
