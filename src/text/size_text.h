// A size limit as the learner reads it in an error text: whole mebibytes as
// "N MiB", anything else as "N bytes".
#pragma once

#include <cstdint>
#include <string>

namespace orvane::text {

inline std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB"
                           : std::to_string(bytes) + " bytes";
}

}  // namespace orvane::text
