// Writes small PDFs for tests: pages with a line of text, blank pages and
// image-only ("scanned") pages, with a correct cross-reference table.
#pragma once

#include <string>
#include <vector>

namespace orvane::test_support {

struct PdfPage {
  std::string text;    // drawn in Helvetica when not empty; Latin-1 bytes (WinAnsi)
  bool image = false;  // a small grey image, no text layer
};

std::string make_pdf(const std::vector<PdfPage>& pages);

// A PDF of the given objects, numbered from 1 in order, with object 1 as the
// catalog; for page trees and damage make_pdf does not write.
std::string make_pdf_from_objects(const std::vector<std::string>& objects);

}  // namespace orvane::test_support
