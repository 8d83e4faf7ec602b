// Both PDF extractors in process (as the helper program runs them), so that
// a crash shows here instead of being contained by the helper; every input
// that crashes a library is kept as a regression test of the containment.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "ingest/extract/text_buffer.h"
#include "ingest/pdftext/pdf_stages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = "/tmp/orvane-fuzz-" + std::to_string(::getpid()) + ".pdf";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  std::string joined;
  orvane::pdftext::mupdf_page_texts(path.c_str(), [&](int, std::string_view text, bool) {
    joined += orvane::ingest::normalize_extracted_text(text);
  });
  if (joined.empty()) {
    const auto whole = orvane::pdftext::poppler_whole_text(path.c_str());
    (void)orvane::ingest::normalize_extracted_text(whole.text);
  }
  return 0;
}
