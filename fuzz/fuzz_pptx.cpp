// The PPTX reader over fuzzed archives and fuzzed slides.
#include "archive_input.h"
#include "ingest/extract/document_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto path = orvane::fuzzing::archive_file(
      data, size, {"ppt/slides/slide10.xml", "ppt/slides/slide2.xml", "ppt/slides/slide.xml"},
      ".pptx");
  // In process, as the helper runs it: a crash shows here instead of
  // being contained by the helper.
  (void)orvane::ingest::read_pptx_text(path);
  return 0;
}
