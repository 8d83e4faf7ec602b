#include "text/unicode.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <memory>

namespace orvane::text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Decodes the character at s[i], advancing i; invalid sequences give -1 and
// advance past their maximal subpart.
inline UChar32 next_char(std::string_view s, std::size_t& i) {
  int32_t pos = static_cast<int32_t>(i);
  const int32_t length = static_cast<int32_t>(s.size());
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, length, c);
  i = static_cast<std::size_t>(pos);
  return c;
}

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

}  // namespace

bool is_white_space(char32_t c) {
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
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    std::size_t probe = start;
    const UChar32 c = next_char(s, probe);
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

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return out;
}

std::string to_lower(std::string_view s) {
  if (is_ascii(s)) return ascii_lower(s);
  UErrorCode status = U_ZERO_ERROR;
  // "" is ICU's root locale: no language-specific tailoring.
  std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
  if (U_FAILURE(status)) return std::string(s);
  const std::string source = repair_utf8(s);
  std::string out(source.size() + source.size() / 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    const int32_t written =
        ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), source.data(),
                             static_cast<int32_t>(source.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(written), '\0');
      continue;
    }
    if (U_FAILURE(status)) return source;
    out.resize(static_cast<std::size_t>(written));
    return out;
  }
  return source;
}

std::size_t count_chars(std::string_view s) {
  std::size_t count = 0;
  for (const char ch : s) {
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
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

}  // namespace orvane::text
