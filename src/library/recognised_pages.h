// Text recognised on pages that had none of their own (scanned pages), one
// row per document and page.
//
// Each page is stored in a short transaction of its own, so a long
// recognition never holds the write lock for more than one page, and a job
// cut short keeps every page it finished. A row for a document that is gone
// is never written. All functions use the caller's connection.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "library/sqlite.h"
#include "result.h"

namespace orvane::library {

// Below this mean confidence (0..100) a recognised page is counted as
// uncertain in the parse diagnostics.
inline constexpr int kLowConfidence = 70;

struct RecognisedPage {
  std::string text;
  int confidence = 0;  // mean word confidence, 0..100
  int dpi = 300;       // the resolution the page was rendered at
  // The word boxes as JSON: [[x0, y0, x1, y1, "word"], ...] in pixels at dpi.
  std::string words_json = "[]";
};

// Stores one page (replacing an earlier result for it). False when the
// document no longer exists: then nothing is written.
Result<bool> store_recognised_page(Database& db, std::string_view document_id, std::uint32_t page,
                                   const RecognisedPage& result, std::int64_t now_seconds);

// Text and confidence of every recognised page of the document, by page
// (the word boxes are left out: they are read one page at a time).
Result<std::map<std::uint32_t, RecognisedPage>> load_recognised_pages(Database& db,
                                                                      std::string_view document_id);

// One page with its word boxes; none when the page was not recognised.
Result<std::optional<RecognisedPage>> load_recognised_page(Database& db,
                                                           std::string_view document_id,
                                                           std::uint32_t page);

}  // namespace orvane::library
