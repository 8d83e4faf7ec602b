/*
 * Reads and writes PDF text as "# Page {n}" blocks, decides which pages are scans by counting
 * visible characters, and merges recognised text into the page text. split_page_blocks turns
 * blocks back into a PageTexts, scanned_pages lists the pages to send for recognition, and
 * merge_recognised_pages rebuilds the block text with recognised bodies in place of scanned ones.
 * mark_recognised_sections then tags the resulting sections, using the merged page list, which
 * must be ascending for its binary search.
 */
#include "ingest/scanned_pages.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "text/unicode.h"

namespace orvane::ingest {
namespace {

constexpr std::string_view kPageHeading = "# Page ";

// The page number of a "# Page {n}" line; none for any other line.
std::optional<std::uint32_t> page_heading(std::string_view line) {
  // "# Page 12 " gives 12; "# Page 3a", "# Page 0" and "# Page" give none.
  if (!line.starts_with(kPageHeading)) return std::nullopt;
  const std::string_view digits = text::trim(line.substr(kPageHeading.size()));
  std::uint32_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // The whole trimmed rest must be digits fitting in 32 bits: from_chars reports overflow, so "#
  // Page 99999999999" is no heading.
  if (ec != std::errc() || end != digits.data() + digits.size() || n == 0) return std::nullopt;
  return n;
}

void append_block(std::string& out, std::uint32_t page, std::string_view text) {
  // A blank line, the heading, a blank line, then the text: the form split_page_blocks reads back.
  if (!out.empty()) out += "\n\n";
  out += kPageHeading;
  out += std::to_string(page);
  out += "\n\n";
  out += text;
}

}  // namespace

bool is_scanned_page(std::string_view text) {
  std::size_t visible = 0;
  // Counting stops at kScannedPageChars, since only whether it is reached matters; bytes that are
  // not valid UTF-8 count as visible.
  for (std::size_t i = 0; i < text.size() && visible < kScannedPageChars;) {
    const std::int32_t c = text::next_code_point(text, i);
    if (c < 0 || !text::is_white_space(static_cast<char32_t>(c))) ++visible;
  }
  return visible < kScannedPageChars;
}

std::optional<PageTexts> split_page_blocks(std::string_view text) {
  PageTexts texts;
  std::optional<std::uint32_t> current;
  std::size_t body_start = 0;
  // A page whose heading appears twice gets both bodies, joined by a blank line.
  const auto close = [&](std::size_t end) {
    if (!current) return;
    std::string body(text::trim(text.substr(body_start, end - body_start)));
    auto& slot = texts.pages[*current];
    slot = slot.empty() ? std::move(body) : slot + "\n\n" + body;
  };
  std::size_t start = 0;
  // Using <= visits the empty line after a final newline; the break below ends the loop after the
  // last line.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    // Lines ending in CRLF are read the same as LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (const auto page = page_heading(line)) {
      close(start);
      current = page;
      body_start = std::min(end + 1, text.size());
    } else if (!current && !text::trim(line).empty()) {
      return std::nullopt;  // text before any page heading: not page text
    }
    if (end >= text.size()) break;
    start = end + 1;
  }
  close(text.size());
  // Text without any heading, including empty text, is not page text.
  if (!current) return std::nullopt;
  return texts;
}

std::vector<std::uint32_t> scanned_pages(const PageTexts& texts) {
  std::vector<std::uint32_t> scanned;
  // Only pages 1 to page_count are checked, so a PageTexts from split_page_blocks (page_count 0)
  // yields none; a page absent from pages counts as scanned when it may be a scan.
  for (std::uint32_t page = 1; page <= texts.page_count; ++page) {
    const auto found = texts.pages.find(page);
    if (!texts.may_be_scan(page)) continue;
    if (found == texts.pages.end() || is_scanned_page(found->second)) scanned.push_back(page);
  }
  return scanned;
}

MergedPages merge_recognised_pages(
    const PageTexts& texts, const std::map<std::uint32_t, library::RecognisedPage>& recognised) {
  MergedPages merged;
  // The pages counted by the reader, and any page either side names: page
  // numbers read from text ("# Page 4000000000") are never walked to.
  std::set<std::uint32_t> numbers;
  for (std::uint32_t page = 1; page <= texts.page_count; ++page) numbers.insert(page);
  for (const auto& [page, _] : texts.pages) numbers.insert(page);
  for (const auto& [page, _] : recognised) numbers.insert(page);
  // The set is ascending and without duplicates, so the block text and both page lists come out
  // ascending.
  for (const std::uint32_t page : numbers) {
    const auto own = texts.pages.find(page);
    const bool has_own = own != texts.pages.end();
    if (has_own && !is_scanned_page(own->second)) {
      append_block(merged.text, page, own->second);
      continue;
    }
    const auto found = recognised.find(page);
    if (found == recognised.end()) {
      // A page with no text and no image is blank, so it is not listed as waiting for recognition.
      if (texts.may_be_scan(page)) merged.unrecognised.push_back(page);
      // A few characters of its own (a page number) are still worth keeping.
      if (has_own && !text::trim(own->second).empty()) append_block(merged.text, page, own->second);
      continue;
    }
    merged.recognised.push_back(page);
    // A recognised page counts here even when its text is empty.
    if (found->second.confidence < library::kLowConfidence) ++merged.low_confidence;
    // A blank scanned page is recognised with no text: done, but no section.
    const std::string_view body = text::trim(found->second.text);
    if (!body.empty()) append_block(merged.text, page, body);
  }
  return merged;
}

void mark_recognised_sections(std::vector<library::LocalSection>& sections,
                              const std::map<std::uint32_t, library::RecognisedPage>& recognised,
                              const std::vector<std::uint32_t>& merged) {
  for (auto& section : sections) {
    // Section titles lack the "# ", so "Page 4" gives 4; every page in merged must be a key of
    // recognised, as at throws otherwise.
    const auto page = page_heading("# " + section.title);
    if (!page || !std::ranges::binary_search(merged, *page)) continue;
    section.metadata = R"({"recognised":true,"confidence":)" +
                       std::to_string(recognised.at(*page).confidence) + "}";
  }
}

}  // namespace orvane::ingest
