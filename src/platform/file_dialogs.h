// Native file dialogs: pick one file, pick several, pick a folder, choose
// where to save.
//
// Implementations: GTK's native dialogs in the desktop program (run on the
// main thread while the calling command waits), scripted answers in the CLI
// and the test server. Paths are returned as the dialog gives them, bytes
// unchanged (a name need not be valid UTF-8).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "result.h"

namespace orvane::platform {

struct FileFilter {
  std::string name;                     // shown to the learner, e.g. "Documents"
  std::vector<std::string> extensions;  // without dots, matched in any letter case
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // nullopt: the learner cancelled.
  virtual Result<std::optional<std::filesystem::path>> pick_one(const FileFilter& filter) = 0;
  // Empty: the learner cancelled.
  virtual Result<std::vector<std::filesystem::path>> pick_many(const FileFilter& filter) = 0;
  // nullopt: the learner cancelled.
  virtual Result<std::optional<std::filesystem::path>> pick_folder() = 0;
  virtual Result<std::optional<std::filesystem::path>> save_as(const std::string& default_name) = 0;
};

}  // namespace orvane::platform
