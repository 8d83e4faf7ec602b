/*
 * Provides UTF-8 helpers on top of ICU: code-point decoding, white-space tests and trimming,
 * validation and repair, ASCII and Unicode lower-casing, and character and word counts. Every
 * decoding path goes through next_code_point, which yields a negative value for a malformed
 * sequence. Callers read that value as a stop (trimming), a failure (validation) or a replacement
 * (repair). LowerCaser reuses one output buffer and opens its ICU case map lazily, so the view it
 * returns is valid only until its next call.
 */
#include "text/unicode.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstring>
#include <memory>

namespace orvane::text {
namespace {

// repair_utf8 appends this once for each sequence that fails to decode.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

inline UChar32 next_char(std::string_view s, std::size_t& i) {
  return next_code_point(s, i);
}

}  // namespace

std::int32_t next_code_point(std::string_view s, std::size_t& i) {
  // U8_NEXT works on int32 offsets; decode from a window that starts at i so
  // texts beyond 2 GiB decode too (a code point is at most four bytes).
  const std::string_view rest = s.substr(i, 4);
  int32_t pos = 0;
  const int32_t length = static_cast<int32_t>(rest.size());
  UChar32 c;
  // On a malformed sequence U8_NEXT yields a negative value but still advances pos by at least one
  // byte, so loops over next_code_point keep moving.
  U8_NEXT(reinterpret_cast<const uint8_t*>(rest.data()), pos, length, c);
  i += static_cast<std::size_t>(pos);
  return c;
}

bool is_white_space(char32_t c) {
  // ASCII fast path: space plus tab, line feed, vertical tab, form feed and carriage return
  // (0x09..0x0D). Only other code points go to ICU.
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t next = i;
    const UChar32 c = next_char(s, next);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    i = next;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  // String lengths here never exceed INT32_MAX in practice, but stay safe:
  // walk back over ASCII quickly and decode only multi-byte tails.
  std::size_t end = s.size();
  while (end > 0) {
    const auto byte = static_cast<unsigned char>(s[end - 1]);
    if (byte < 0x80) {
      if (!is_white_space(byte)) break;
      --end;
      continue;
    }
    std::size_t start = end - 1;
    // Steps back over at most three continuation bytes to the likely lead byte. Example: a
    // trailing C2 A0 puts start at C2 and decodes U+00A0; that is white space, so end moves in
    // front of it.
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    std::size_t probe = start;
    const UChar32 c = next_char(s, probe);
    // The decode must stop exactly at end; otherwise the tail is not one whole character and
    // trimming stops.
    if (c < 0 || probe != end || !is_white_space(static_cast<char32_t>(c))) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) {
  return trim_end(trim_start(s));
}

bool is_ascii(std::string_view s) {
  for (const char ch : s) {
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  }
  return true;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (;;) {
    const std::size_t found = text.find(from, at);
    if (found == std::string_view::npos) break;
    out.append(text.substr(at, found - at));
    out.append(to);
    at = found + from.size();
  }
  out.append(text.substr(at));
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return out;
}

std::string to_lower(std::string_view s) {
  LowerCaser lower;
  // A fresh caser is made per call, so the view is copied out before its buffer goes away.
  return std::string(lower.lower(s));
}

struct LowerCaser::CaseMap {
  // A member type rather than a file-local one: GCC warns about a field of a
  // file-local type when this file is compiled inside a unity batch.
  struct Closer {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
  };
  std::unique_ptr<UCaseMap, Closer> map;
};

LowerCaser::LowerCaser() = default;
LowerCaser::~LowerCaser() = default;

std::string_view LowerCaser::lower(std::string_view s) {
  buffer_.resize(s.size());
  const auto* in = reinterpret_cast<const unsigned char*>(s.data());
  auto* out = reinterpret_cast<unsigned char*>(buffer_.data());
  const std::size_t size = s.size();
  // Eight bytes at a time: a byte is an upper-case letter when its low seven
  // bits are in 'A'..'Z' and its top bit is clear; adding to the low seven
  // bits never carries into the next byte.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x80 * kOnes;
  // ORs in every input byte, so a set top bit afterwards means the input has non-ASCII bytes.
  std::uint64_t seen = 0;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, in + i, 8);
    seen |= word;
    const std::uint64_t low7 = word & (0x7F * kOnes);
    const std::uint64_t at_least_a = low7 + (0x80 - 'A') * kOnes;
    const std::uint64_t beyond_z = low7 + (0x7F - 'Z') * kOnes;
    // Example for 'A' (0x41): 0x41 + 0x3F = 0x80 sets the top bit, and 0x41 + 0x25 = 0x66 leaves
    // it clear, so upper gets 0x80. Then 0x80 >> 2 = 0x20 turns the byte into 'a'. For '[' (0x5B)
    // the second sum reaches 0x80, so the byte is left alone.
    const std::uint64_t upper = at_least_a & ~beyond_z & ~word & kHigh;
    word |= upper >> 2;
    std::memcpy(out + i, &word, 8);
  }
  for (; i < size; ++i) {
    const unsigned char ch = in[i];
    seen |= ch;
    out[i] = (ch >= 'A' && ch <= 'Z') ? static_cast<unsigned char>(ch + 32) : ch;
  }
  last_ascii_ = (seen & kHigh) == 0;
  // Non-ASCII input is redone from the start by ICU, which overwrites the ASCII pass.
  if (!last_ascii_) lower_unicode(s);
  return buffer_;
}

void LowerCaser::lower_unicode(std::string_view s) {
  if (!map_) {
    map_ = std::make_unique<CaseMap>();
    UErrorCode status = U_ZERO_ERROR;
    // "" is ICU's root locale: no language-specific tailoring.
    map_->map.reset(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
    // If opening fails the map stays null, and every later call returns the input unchanged.
    if (U_FAILURE(status)) map_->map.reset();
  }
  std::string repaired;
  if (!is_valid_utf8(s)) {
    repaired = repair_utf8(s);
    s = repaired;
  }
  // The cap keeps the enlarged buffer length within ICU's int32 lengths.
  if (!map_->map || s.size() > INT32_MAX / 2) {
    buffer_.assign(s);
    return;
  }
  // Starts at one and a half times the input plus slack. On overflow ICU reports the length it
  // needs, and the retry uses exactly that size.
  buffer_.resize(s.size() + s.size() / 2 + 16);
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written =
        ucasemap_utf8ToLower(map_->map.get(), buffer_.data(), static_cast<int32_t>(buffer_.size()),
                             s.data(), static_cast<int32_t>(s.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      buffer_.resize(static_cast<std::size_t>(written));
      continue;
    }
    if (U_FAILURE(status)) break;
    buffer_.resize(static_cast<std::size_t>(written));
    return;
  }
  buffer_.assign(s);
}

std::size_t count_chars(std::string_view s) {
  std::size_t count = 0;
  for (const char ch : s) {
    // Counts the bytes that are not continuation bytes, which equals the code-point count for
    // valid UTF-8.
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++count;
  }
  return count;
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    if (next_char(s, i) < 0) return false;
  }
  return true;
}

std::string repair_utf8(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    if (next_char(s, i) < 0) {
      out += kReplacement;
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  return out;
}

std::size_t count_words(std::string_view s) {
  std::size_t words = 0;
  bool in_word = false;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto byte = static_cast<unsigned char>(s[i]);
    bool space;
    if (byte < 0x80) {
      space = is_white_space(byte);
      ++i;
    } else {
      const UChar32 c = next_char(s, i);
      space = c >= 0 && is_white_space(static_cast<char32_t>(c));
    }
    // A word starts at each non-space that follows a space or the start of the text. A malformed
    // sequence counts as part of a word.
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

}  // namespace orvane::text
