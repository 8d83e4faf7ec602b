/*
 * Turns a document's text into sections and then passages. When has_headings finds a "# " or "## "
 * line or a code fence, every line beginning with '#' opens a "markdown_heading" section;
 * otherwise the trimmed whole text is one "document" section. chunk_sections cuts each section at
 * blank lines and packs paragraphs into passages of at most kChunkLimit bytes, slicing longer
 * paragraphs into fixed windows. Section numbers come from their position, and the passage counter
 * runs across all sections, so the same input always yields the same ids.
 */
#include "ingest/sectioning.h"

#include <string>

#include "text/unicode.h"

namespace orvane::ingest {
namespace {

constexpr std::string_view kParagraphBreak = "\n\n";

// substr clamps to the string's length, so a string shorter than the prefix compares unequal.
bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Heading mode: some line starts with "# " or "## ", or a code fence appears
// anywhere. A "### " line alone does not count.
bool has_headings(std::string_view text) {
  // The fence test runs over the whole text, so a fence in the middle of a line counts too.
  if (text.find("```") != std::string_view::npos) return true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    // On the last line end is npos, and end - start wraps to a huge count that substr clamps to
    // the rest of the text.
    const std::string_view line = text.substr(start, end - start);
    // Leading white space is not skipped, so "  # Intro" does not choose heading mode.
    if (starts_with(line, "# ") || starts_with(line, "## ")) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

// For example, ("section", "d1", 2) gives "section-d1-2".
std::string id_of(std::string_view kind, std::string_view document_id, std::size_t n) {
  std::string id(kind);
  id += '-';
  id += document_id;
  id += '-';
  id += std::to_string(n);
  return id;
}

// Lines split at line feeds, a carriage return before the feed removed; a
// final line feed does not start another line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // The loop stops at the end of the text, so empty text gives no lines and a final feed adds no
  // empty line.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    // Only a carriage return right before a feed goes; one elsewhere in a line stays.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The lines joined with line feeds, then trimmed (in place: sections of a
// book run to megabytes).
std::string join_trimmed(const std::vector<std::string_view>& lines) {
  // One extra byte per line covers each joining feed, so the string never grows while it is built.
  std::size_t size = 0;
  for (const auto line : lines) size += line.size() + 1;
  std::string joined;
  joined.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  const std::string_view kept = text::trim(joined);
  // trim returns a view into joined, so its offset there gives how much to cut from the front.
  const auto start = static_cast<std::size_t>(kept.data() - joined.data());
  // The tail is cut first; cutting the head first would shift the text and make start +
  // kept.size() point past the kept part.
  joined.erase(start + kept.size());
  joined.erase(0, start);
  return joined;
}

}  // namespace

std::vector<library::LocalSection> split_into_sections(std::string_view document_id,
                                                       std::string_view title,
                                                       std::string_view text) {
  std::vector<library::LocalSection> sections;
  // Plain mode keeps carriage returns, because the text is trimmed but not split into lines.
  if (!has_headings(text)) {
    sections.push_back({id_of("section", document_id, 0), std::string(document_id),
                        std::string(title), "document", 0, std::string(text::trim(text)), "{}"});
    return sections;
  }

  // Lines before the first heading belong to a section titled with the document title.
  std::string current_title(title);
  std::vector<std::string_view> buffer;
  const auto emit = [&] {
    // The section count is both the new section's position and the number in its id.
    const std::size_t n = sections.size();
    sections.push_back({id_of("section", document_id, n), std::string(document_id), current_title,
                        "markdown_heading", static_cast<std::int64_t>(n), join_trimmed(buffer),
                        "{}"});
    buffer.clear();
  };
  for (const std::string_view line : split_lines(text)) {
    // Once heading mode is chosen, any line starting with '#' opens a section, "###", "####" and
    // "#tag" included.
    if (!line.empty() && line.front() == '#') {
      // The buffer is empty only before the first line, so a text that starts with a heading gets
      // no empty lead section. A blank first line does produce one.
      if (!buffer.empty()) emit();
      const std::size_t signs = line.find_first_not_of('#');
      // An all-'#' line gives an empty title.
      current_title = text::trim(signs == std::string_view::npos ? "" : line.substr(signs));
    }
    // The heading line stays in its section's text.
    buffer.push_back(line);
  }
  // This keeps the result from ever being empty.
  if (!buffer.empty() || sections.empty()) emit();
  return sections;
}

std::vector<library::LocalChunk> chunk_sections(
    std::string_view document_id, const std::vector<library::LocalSection>& sections) {
  std::vector<library::LocalChunk> chunks;
  // The counter is not reset per section, so passage numbers run through the whole document.
  std::size_t counter = 0;
  std::vector<std::string> texts;
  std::string buffer;
  for (const auto& section : sections) {
    texts.clear();
    buffer.clear();
    const std::string_view section_text = section.text;
    std::size_t start = 0;
    for (;;) {
      // Only two bare line feeds split; "\r\n\r\n" is not a break, so such paragraphs stay one
      // piece.
      const std::size_t end = section_text.find(kParagraphBreak, start);
      const std::string_view piece = text::trim(section_text.substr(start, end - start));
      if (!piece.empty()) {
        // The buffer is flushed when adding would pass the limit: 1000 + 2 + 700 = 1702 flushes,
        // while 1000 + 2 + 598 = 1600 stays. Any piece longer than the limit always triggers this,
        // so its windows never share a passage with earlier text.
        if (!buffer.empty() &&
            buffer.size() + kParagraphBreak.size() + piece.size() > kChunkLimit) {
          texts.emplace_back(text::trim(buffer));
          buffer.clear();
        }
        if (piece.size() <= kChunkLimit) {
          if (!buffer.empty()) buffer += kParagraphBreak;
          buffer += piece;
        } else {
          // A paragraph longer than the limit is cut into fixed windows; a
          // character split at a window edge becomes U+FFFD on both sides.
          for (std::size_t at = 0; at < piece.size(); at += kChunkLimit) {
            // A window of only white space trims to empty and is dropped below.
            texts.emplace_back(text::trim(text::repair_utf8(piece.substr(at, kChunkLimit))));
          }
        }
      }
      if (end == std::string_view::npos) break;
      start = end + kParagraphBreak.size();
    }
    // The last packed paragraphs of the section become its final passage.
    if (!text::trim(buffer).empty()) texts.emplace_back(text::trim(buffer));

    for (std::string& passage : texts) {
      if (text::trim(passage).empty()) continue;
      // Words are counted before the passage text is moved into the chunk.
      const auto words = static_cast<std::int64_t>(text::count_words(passage));
      chunks.push_back({id_of("chunk", document_id, counter), std::string(document_id), section.id,
                        static_cast<std::int64_t>(counter), std::move(passage), words});
      ++counter;
    }
  }
  return chunks;
}

}  // namespace orvane::ingest
