// FileDialogs answered from a script instead of a window: the CLI's --pick
// and --save-as. The single-file and folder dialogs take the first pick, the
// several-files dialog all of them; no picks means the learner cancelled.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/file_dialogs.h"

namespace orvane::platform {

class ScriptedDialogs final : public FileDialogs {
 public:
  ScriptedDialogs(std::vector<std::filesystem::path> picks,
                  std::optional<std::filesystem::path> save_as)
      : picks_(std::move(picks)), save_as_(std::move(save_as)) {}

  Result<std::optional<std::filesystem::path>> pick_one(const FileFilter&) override {
    if (picks_.empty()) return std::optional<std::filesystem::path>{};
    return std::optional<std::filesystem::path>{picks_.front()};
  }
  Result<std::vector<std::filesystem::path>> pick_many(const FileFilter&) override {
    return picks_;
  }
  Result<std::optional<std::filesystem::path>> pick_folder() override {
    return pick_one(FileFilter{});
  }
  Result<std::optional<std::filesystem::path>> save_as(const std::string&) override {
    return save_as_;
  }

 private:
  std::vector<std::filesystem::path> picks_;
  std::optional<std::filesystem::path> save_as_;
};

}  // namespace orvane::platform
