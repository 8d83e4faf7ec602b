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
#include <vector>

#include "library/sqlite.h"
#include "record.h"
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

// One recognised word and its box, in pixels at the page's dpi, measured
// from the top left corner of the rendered page.
struct RecognisedWord {
  std::int64_t x0 = 0;
  std::int64_t y0 = 0;
  std::int64_t x1 = 0;
  std::int64_t y1 = 0;
  std::string text;

  bool operator==(const RecognisedWord&) const = default;

  static constexpr std::string_view record_name = "RecognisedWord";
  static constexpr auto fields =
      std::tuple{field("x0", &RecognisedWord::x0), field("y0", &RecognisedWord::y0),
                 field("x1", &RecognisedWord::x1), field("y1", &RecognisedWord::y1),
                 field("text", &RecognisedWord::text)};
};

// What the reader lays over a scanned page so its words can be selected.
struct RecognisedPageWords {
  std::uint32_t page = 0;
  bool recognised = false;  // false: the page has no recognised text (yet)
  std::int64_t dpi = 300;
  std::int64_t confidence = 0;
  std::vector<RecognisedWord> words;

  static constexpr std::string_view record_name = "RecognisedPageWords";
  static constexpr auto fields = std::tuple{field("page", &RecognisedPageWords::page),
                                            field("recognised", &RecognisedPageWords::recognised),
                                            field("dpi", &RecognisedPageWords::dpi),
                                            field("confidence", &RecognisedPageWords::confidence),
                                            field("words", &RecognisedPageWords::words)};
};

// A recognised page's text for the reader, which finds cited words and the
// learner's searches on scanned pages in it.
struct RecognisedPageText {
  std::uint32_t page = 0;
  std::string text;

  static constexpr std::string_view record_name = "RecognisedPageText";
  static constexpr auto fields = std::tuple{field("page", &RecognisedPageText::page),
                                            field("text", &RecognisedPageText::text)};
};

// Reads stored word boxes ([[x0, y0, x1, y1, "word"], ...]). Entries of
// another shape, boxes that are empty or inverted, and empty words are left
// out; text that is not JSON at all gives no words.
std::vector<RecognisedWord> parse_word_boxes(std::string_view json_text);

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

// The page's words for the reader; recognised is false when the page has no
// recognised text.
Result<RecognisedPageWords> load_recognised_page_words(Database& db, std::string_view document_id,
                                                       std::uint32_t page);

}  // namespace orvane::library
