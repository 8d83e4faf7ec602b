// The two PDF text extractors as the helper program runs them. Linked only
// into orvane-tutor-pdftext (and the PDF fuzzer), never into the program:
// MuPDF and Poppler run in a process of their own.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace orvane::pdftext {

// MuPDF, page by page in page order; each page in its own fz_try, so a broken
// page is skipped. Calls page(n, text, has_image) for every page read, n
// from 1; has_image: the page draws an image (it may be a scan).
// Returns the document's number of pages, 0 when it could not be opened at
// all. MuPDF's warnings and errors are silenced.
int mupdf_page_texts(const char* path,
                     const std::function<void(int, std::string_view, bool)>& page);

struct WholeText {
  enum class Status { kText, kError, kAborted };
  Status status;
  std::string text;  // the text, or the error text
};

// Poppler, the whole file with pages separated by empty lines, its
// process-wide error reporting silenced while it runs. An exception from
// Poppler gives kAborted.
WholeText poppler_whole_text(const char* path);

}  // namespace orvane::pdftext
