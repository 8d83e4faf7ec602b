// Feeds fuzz input to one stream reader in random pieces: the first byte
// seeds the split lengths, the rest is the body. Whatever arrives must end
// in text or an error, both valid UTF-8, and the same text whatever the
// split; never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ai/answer_streams.h"
#include "text/unicode.h"

namespace orvane::fuzz {

inline orvane::Result<std::string> read_split(orvane::ai::WireFormat format, std::string_view body,
                                              std::uint32_t seed) {
  auto stream = orvane::ai::make_answer_stream(format);
  std::size_t at = 0;
  while (at < body.size()) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t length = 1 + (seed >> 16) % 64;
    if (auto fed = stream->feed(body.substr(at, length)); !fed) return orvane::fail(fed.error());
    at += length;
  }
  if (auto finished = stream->finish(); !finished) return orvane::fail(finished.error());
  return stream->text();
}

inline int fuzz_stream(orvane::ai::WireFormat format, const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto split = read_split(format, body, data[0]);
  const auto whole = read_split(format, body, 0xFFFFFFFFu);  // pieces of one split
  const auto one = [&] {
    auto stream = orvane::ai::make_answer_stream(format);
    if (auto fed = stream->feed(body); !fed)
      return orvane::Result<std::string>(orvane::fail(fed.error()));
    if (auto finished = stream->finish(); !finished) {
      return orvane::Result<std::string>(orvane::fail(finished.error()));
    }
    return orvane::Result<std::string>(stream->text());
  }();
  for (const auto* result : {&split, &whole, &one}) {
    const std::string& out = *result ? **result : result->error().text();
    if (!orvane::text::is_valid_utf8(out)) __builtin_trap();
  }
  // The split never changes the outcome.
  if (split.has_value() != one.has_value()) __builtin_trap();
  if (split && *split != *one) __builtin_trap();
  return 0;
}

}  // namespace orvane::fuzz
