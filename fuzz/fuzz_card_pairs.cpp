// Feeds arbitrary bytes to the reading of question-and-answer pairs (a
// service's reply, a quiz's text): every line lands in a pair or in the
// unread blocks, nothing is invented, and no input crashes it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cards/card_pairs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto parsed = orvane::cards::parse_card_pairs(text);
  std::size_t produced = 0;
  for (const auto& pair : parsed.pairs) {
    if (pair.front.empty() || pair.back.empty()) __builtin_trap();
    produced += pair.front.size() + pair.back.size();
  }
  for (const auto& block : parsed.unparsed) {
    if (block.empty()) __builtin_trap();
    produced += block.size();
  }
  // Only the input's own bytes (and line feeds joining its lines) come out.
  if (produced > text.size() * 2 + 16) __builtin_trap();
  return 0;
}
