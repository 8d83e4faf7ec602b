// clean_answer_text: services are told not to cite, but some still write
// markers such as "[S1]" or "[S2, S4]"; those go, any other bracketed text
// stays.
#include <unicode/utf8.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ai/grounded_answer.h"
#include "text/unicode.h"

namespace orvane::ai {
namespace {

bool is_marker_separator(UChar32 c) {
  return c == ',' || c == '-' || c == '/' || c == ';' ||
         (c >= 0 && text::is_white_space(static_cast<char32_t>(c)));
}

bool is_source_label(std::string_view piece) {
  if (piece.size() < 2 || (piece[0] != 'S' && piece[0] != 's')) return false;
  for (const char c : piece.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// True when the text between two brackets is one or more source labels.
bool is_marker_group(std::string_view inside) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(inside.data());
  const auto length = static_cast<std::int32_t>(inside.size());
  bool any = false;
  std::int32_t piece_start = 0;
  std::int32_t i = 0;
  auto piece_ends = [&](std::int32_t end) {
    if (end == piece_start) return true;  // empty pieces are dropped
    any = true;
    return is_source_label(inside.substr(static_cast<std::size_t>(piece_start),
                                         static_cast<std::size_t>(end - piece_start)));
  };
  while (i < length) {
    const std::int32_t at = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (is_marker_separator(c)) {
      if (!piece_ends(at)) return false;
      piece_start = i;
    }
  }
  return piece_ends(length) && any;
}

std::string remove_markers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = text.find('[', at);
    if (open == std::string_view::npos) {
      out.append(text.substr(at));
      return out;
    }
    out.append(text.substr(at, open - at));
    const std::size_t close = text.find(']', open + 1);
    if (close != std::string_view::npos &&
        is_marker_group(text.substr(open + 1, close - open - 1))) {
      at = close + 1;
      continue;
    }
    // Not a marker: keep the bracket and look again at what follows it, so a
    // marker nested in other brackets still goes.
    out += '[';
    at = open + 1;
  }
}

}  // namespace

std::string clean_answer_text(std::string_view text) {
  std::string out = remove_markers(text);
  // Once each, in this order: a removed marker leaves a space before the
  // punctuation that followed it, or two spaces between words.
  out = text::replace_all(out, " ,", ",");
  out = text::replace_all(out, " .", ".");
  out = text::replace_all(out, " ;", ";");
  out = text::replace_all(out, " :", ":");
  out = text::replace_all(out, "  ", " ");
  return out;
}

}  // namespace orvane::ai
