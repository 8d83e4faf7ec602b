// What the benchmark programs share: a failure ends the program with its
// text (there is nothing to measure after one), times in milliseconds, and
// one number read from the library.
#pragma once

#include <errno.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>

#include "library/sqlite.h"
#include "result.h"

namespace orvane::bench {

using Clock = std::chrono::steady_clock;

[[noreturn]] inline void die(const std::string& message) {
  std::cerr << program_invocation_short_name << ": " << message << "\n";
  std::exit(1);
}

template <class T>
T check(Result<T> value) {
  if (!value) die(value.error());
  return std::move(*value);
}

inline void check(Result<void> value) {
  if (!value) die(value.error());
}

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline std::int64_t scalar(library::Database& db, const std::string& sql) {
  auto stmt = check(db.prepare(sql));
  check(stmt.step_row());
  return stmt.int64(0);
}

}  // namespace orvane::bench
