/*
 * Answers file dialogs from a mutex-guarded queue that append fills and clear empties; every
 * dialog call pops one answer through next().
 */
#include "platform/queued_dialogs.h"

namespace orvane::platform {

void QueuedDialogs::append(std::vector<DialogAnswer> answers) {
  std::lock_guard lock(mutex_);
  for (auto& answer : answers) answers_.push_back(std::move(answer));
}

void QueuedDialogs::clear() {
  std::lock_guard lock(mutex_);
  answers_.clear();
}

std::vector<std::filesystem::path> QueuedDialogs::next() {
  std::lock_guard lock(mutex_);
  // An empty queue and a nullopt answer both become an empty list, which the dialogs read as
  // cancelled.
  if (answers_.empty()) return {};
  auto answer = std::move(answers_.front());
  answers_.pop_front();
  return answer ? std::move(*answer) : std::vector<std::filesystem::path>{};
}

Result<std::optional<std::filesystem::path>> QueuedDialogs::pick_one(const FileFilter&) {
  auto paths = next();
  // Of an answer with several paths only the first is used; the rest are dropped.
  if (paths.empty()) return std::optional<std::filesystem::path>{};
  return std::optional<std::filesystem::path>{std::move(paths.front())};
}

Result<std::vector<std::filesystem::path>> QueuedDialogs::pick_many(const FileFilter&) {
  return next();
}

Result<std::optional<std::filesystem::path>> QueuedDialogs::pick_folder() {
  // Folder picks share the single-file path; the filter is ignored throughout.
  return pick_one(FileFilter{});
}

Result<std::optional<std::filesystem::path>> QueuedDialogs::save_as(const std::string&) {
  auto paths = next();
  if (paths.empty()) return std::optional<std::filesystem::path>{};
  return std::optional<std::filesystem::path>{std::move(paths.front())};
}

}  // namespace orvane::platform
