// Finding the documents below a folder the learner chose: every file of a
// supported format, in its sub-folders too, in name order within each
// folder.
//
// The walk stays inside the folder: a symbolic link is followed only when
// its target lies below the chosen folder, a folder reached twice (a link
// loop, or a link to a folder walked already) is walked once, and a file
// reached by two paths is listed once, under the first. Hidden folders
// (".git", ".cache") are not entered. What cannot be walked (a sub-folder
// that cannot be read, a document whose name is not UTF-8) is listed as a
// problem with its reason; the walk goes on. Reads the file system only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "result.h"

namespace orvane::ingest {

struct FolderEntry {
  std::filesystem::path path;  // as found below the chosen folder, bytes unchanged
  std::string name;            // its last component, as the learner reads it
  std::string relative;        // its path below the chosen folder, as the learner reads it
};

// What could not be walked or will not be imported, and why.
struct FolderProblem {
  std::string relative;
  std::string reason;
};

struct FolderListing {
  std::vector<FolderEntry> documents;
  std::vector<FolderProblem> problems;
};

// Fails only when the chosen folder itself is no readable folder.
Result<FolderListing> list_folder_documents(const std::filesystem::path& folder);

}  // namespace orvane::ingest
