// Recognising the text of one PDF page: MuPDF renders it in grayscale and
// Tesseract (LSTM engine) reads the image. Linked only into
// orvane-tutor-pdftext, which runs one page per process so that each page
// has its own time and memory limits.
#pragma once

#include <cstdint>
#include <string>

namespace orvane::pdftext {

struct OcrRequest {
  const char* path = nullptr;
  int page = 1;                  // from 1
  std::string languages;         // Tesseract's form: "eng+deu"
  int dpi = 300;                 // the resolution asked for
  std::uint64_t max_pixels = 0;  // a larger rendering is made at a lower resolution
};

struct OcrPage {
  bool ok = false;
  std::string error;  // when not ok: the text for the learner
  std::string text;
  int confidence = 0;  // mean word confidence 0..100
  int dpi = 300;       // the resolution the page was read at
  // [[x0, y0, x1, y1, "word"], ...] in pixels at dpi, on the page as it
  // stands in the file (before any turn for orientation).
  std::string words_json = "[]";
  // Set when the page was read at a lower resolution than asked, or turned.
  std::string note;
};

OcrPage recognise_pdf_page(const OcrRequest& request);

}  // namespace orvane::pdftext
