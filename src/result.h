// Result<T>: a value, or the one error text the learner will read.
//
// Errors are values everywhere in this code base; nothing throws across a
// module boundary. The text is either one of the program's own messages or a
// component's own error text passed through unchanged.
//
// Beside its text an error may carry a stable code ("ai.no_key", one of
// error_codes.h) and the named values that went into its text ("provider" ->
// "openai"), so the page can decide what to do by the code instead of by
// English words, and show the text in the learner's language.
//
// Why the error type IS its text (derives from std::string): several hundred
// call sites read, compare, concatenate and pass on `.error()` as a string,
// and they keep doing so unchanged. Only the sites that know what went wrong
// name a code, with fail(code, text, params). Propagation keeps the code
// because fail(Error) is preferred over fail(std::string) for an Error
// argument (an exact match beats a derived-to-base conversion), and so is the
// Error copy in std::unexpected(r.error()). An error that is re-worded (a new
// string built from the old text) has no code unless the new site names one:
// a code describes the text it came with.
#pragma once

#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error_codes.h"

namespace orvane {

// The values a text was built from, in the order they appear in it.
using ErrorParams = std::vector<std::pair<std::string, std::string>>;

struct Error : std::string {
  Error() = default;
  // Explicit: fail(text) is the way to make an error of a plain text. (A
  // conditional between a text and an error takes `r.error().text()`.)
  explicit Error(std::string text) : std::string(std::move(text)) {}
  Error(std::string_view error_code, std::string text, ErrorParams error_params = {})
      : std::string(std::move(text)), code(error_code), params(std::move(error_params)) {}

  const std::string& text() const { return *this; }

  std::string code;  // empty: no code
  ErrorParams params;
};

// For readable test failures (googletest would otherwise print the text as a
// list of characters); defined with the tests.
void PrintTo(const Error& error, std::ostream* os);

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) {
  return std::unexpected<Error>(std::move(text));
}

// Passes an error on as it is, code and values included.
inline std::unexpected<Error> fail(Error error) {
  return std::unexpected<Error>(std::move(error));
}

inline std::unexpected<Error> fail(std::string_view code, std::string text,
                                   ErrorParams params = {}) {
  return std::unexpected<Error>(Error(code, std::move(text), std::move(params)));
}

}  // namespace orvane
