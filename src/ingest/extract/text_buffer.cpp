/*
 * Implements the buffer helpers on UTF-8 text, decoding one code point at a time so that white
 * space outside ASCII is found as well as ASCII spaces.
 */
#include "ingest/extract/text_buffer.h"

#include "text/unicode.h"

namespace orvane::ingest {
namespace {

// The character at pos and its length. Bytes that do not start a valid
// sequence count as one non-white-space character.
char32_t decode_at(std::string_view s, std::size_t pos, std::size_t& length) {
  std::size_t next = pos;
  const std::int32_t c = text::next_code_point(s, next);
  length = next - pos;
  // A negative result marks an invalid sequence. It becomes the replacement character, which is
  // not white space, so the bytes stay inside a word.
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

bool ends_with_white_space(std::string_view s) {
  return text::trim_end(s).size() != s.size();
}

}  // namespace

std::string normalize_extracted_text(std::string_view text) {
  std::string joined;
  joined.reserve(text.size());
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Each line loses its trailing white space, including a carriage return before the line feed;
    // leading indentation stays.
    joined.append(text::trim_end(line));
    if (end == std::string_view::npos) break;
    joined.push_back('\n');
    start = end + 1;
  }
  const std::string_view trimmed = text::trim(joined);
  // When nothing is trimmed, joined is returned without a second copy.
  if (trimmed.size() == joined.size()) return joined;
  return std::string(trimmed);
}

void end_paragraph(std::string& buffer) {
  // Trimming first means repeated calls leave exactly one paragraph break.
  buffer.resize(text::trim_end(buffer).size());
  if (!buffer.empty()) buffer.append("\n\n");
}

void append_words(std::string& buffer, std::string_view text) {
  bool first = true;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Skip white space, then take one word.
    std::size_t length = 0;
    while (pos < text.size() && text::is_white_space(decode_at(text, pos, length))) pos += length;
    const std::size_t word_start = pos;
    while (pos < text.size() && !text::is_white_space(decode_at(text, pos, length))) pos += length;
    // pos equals word_start only when the rest of text was all white space, so nothing more is
    // appended.
    if (pos == word_start) break;
    if (first) {
      // Only the first word checks the buffer's end: a space is added after a word but not after a
      // line feed or other white space. Later words always get one space.
      if (!buffer.empty() && !ends_with_white_space(buffer)) buffer.push_back(' ');
      first = false;
    } else {
      buffer.push_back(' ');
    }
    buffer.append(text.substr(word_start, pos - word_start));
  }
}

}  // namespace orvane::ingest
