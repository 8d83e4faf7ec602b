// Pages without text of their own (scanned pages) and the merge of the text
// recognised on them into a document's page text.
//
// PDF text reaches sectioning as "# Page {n}" blocks, from the helper's
// per-page extraction or from the page's own hand-over. A page with fewer
// than kScannedPageChars characters other than white space is taken for an
// image of a page. The merge puts a recognised page's text where its
// extracted text would have been, so it becomes that page's "Page n"
// section by the same rules as extracted text. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "library/recognised_pages.h"
#include "library/records.h"

namespace orvane::ingest {

inline constexpr std::size_t kScannedPageChars = 32;

bool is_scanned_page(std::string_view text);

// The text of a PDF page by page: pages from 1 to page_count, those missing
// from `pages` had no text at all (or could not be read).
struct PageTexts {
  std::uint32_t page_count = 0;
  std::map<std::uint32_t, std::string> pages;
  // When the reader could tell (the helper's pages), the pages that draw an
  // image: a page without text and without an image is blank, not a scan.
  bool knows_images = false;
  std::set<std::uint32_t> image_pages;

  // Whether the page may be a scan waiting for recognition.
  bool may_be_scan(std::uint32_t page) const { return !knows_images || image_pages.contains(page); }
};

// Reads "# Page {n}" blocks back into pages (page_count stays 0: the text
// does not say how many pages the document has). Text before the first such
// heading makes the text no page text (none).
std::optional<PageTexts> split_page_blocks(std::string_view text);

// Every page that is scanned (by is_scanned_page, or absent), ascending.
std::vector<std::uint32_t> scanned_pages(const PageTexts& texts);

struct MergedPages {
  std::string text;                         // "# Page {n}" blocks, pages ascending
  std::vector<std::uint32_t> recognised;    // pages whose text is recognised text
  std::vector<std::uint32_t> unrecognised;  // scanned pages with no recognised text yet
  std::size_t low_confidence = 0;           // recognised pages below kLowConfidence
};

// A scanned page takes its recognised text when there is one; every other
// page keeps its extracted text. A scanned page's own few characters (a page
// number, a stray mark) give way to the recognised text.
MergedPages merge_recognised_pages(
    const PageTexts& texts, const std::map<std::uint32_t, library::RecognisedPage>& recognised);

// Marks the "Page {n}" sections of recognised pages as recognised, with the
// page's confidence, in their metadata.
void mark_recognised_sections(std::vector<library::LocalSection>& sections,
                              const std::map<std::uint32_t, library::RecognisedPage>& recognised,
                              const std::vector<std::uint32_t>& merged);

}  // namespace orvane::ingest
