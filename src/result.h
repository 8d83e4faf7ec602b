// Result<T>: a value, or the one error text the learner will read.
//
// Errors are values everywhere in this code base; nothing throws across a
// module boundary. The text is either one of the program's own messages or a
// component's own error text passed through unchanged.
#pragma once

#include <expected>
#include <string>

namespace orvane {

template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace orvane
