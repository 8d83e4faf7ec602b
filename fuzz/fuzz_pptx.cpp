// The PPTX reader over fuzzed archives and fuzzed slides.
#include "archive_input.h"
#include "ingest/extract/extract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto path = orvane::fuzzing::archive_file(
      data, size, {"ppt/slides/slide10.xml", "ppt/slides/slide2.xml", "ppt/slides/slide.xml"},
      ".pptx");
  (void)orvane::ingest::extract_document_text(path);
  return 0;
}
