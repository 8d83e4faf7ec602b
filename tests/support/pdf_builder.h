// Writes small PDFs for tests: pages with a line of text, blank pages and
// image-only ("scanned") pages, with a correct cross-reference table.
#pragma once

#include <string>
#include <vector>

namespace orvane::test_support {

struct PdfPage {
  std::string text;    // drawn in Helvetica when not empty
  bool image = false;  // a small grey image, no text layer
};

std::string make_pdf(const std::vector<PdfPage>& pages);

}  // namespace orvane::test_support
