// FileDialogs answered from a FIFO that a test fills ahead of time: the test
// server's POST /__dialogs. Each open or save dialog takes the next answer;
// an answer of nullopt, or an empty FIFO, means the learner cancelled.
// Thread-safe: the HTTP threads fill it while the command thread consumes.
#pragma once

#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/file_dialogs.h"

namespace orvane::platform {

using DialogAnswer = std::optional<std::vector<std::filesystem::path>>;

class QueuedDialogs final : public FileDialogs {
 public:
  void append(std::vector<DialogAnswer> answers);
  void clear();

  Result<std::optional<std::filesystem::path>> pick_one(const FileFilter& filter) override;
  Result<std::vector<std::filesystem::path>> pick_many(const FileFilter& filter) override;
  Result<std::optional<std::filesystem::path>> pick_folder() override;
  Result<std::optional<std::filesystem::path>> save_as(const std::string& default_name) override;

 private:
  std::vector<std::filesystem::path> next();

  std::mutex mutex_;
  std::deque<DialogAnswer> answers_;
};

}  // namespace orvane::platform
