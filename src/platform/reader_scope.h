// The set of local files the page may load through the local-file route.
//
// Files are added one at a time, by their exact path text, when they are
// listed, imported or opened; additions last for the life of the process.
// The in-memory AllowSet is shared by the command thread (which adds) and the
// thread serving local-file requests (which checks), so it is locked.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "result.h"

namespace orvane::platform {

class ReaderScope {
 public:
  virtual ~ReaderScope() = default;
  // Allows one file, by its path text as given (no stat, no canonicalising).
  virtual Result<void> allow_file(const std::string& path) = 0;
};

class AllowSet final : public ReaderScope {
 public:
  Result<void> allow_file(const std::string& path) override;
  // Byte-for-byte comparison with the exposed path texts.
  bool contains(std::string_view path) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_set<std::string> paths_;
};

// Allows one document file, wrapping a refusal in the learner-facing text.
Result<void> expose_to_reader(ReaderScope& scope, const std::string& path);

}  // namespace orvane::platform
