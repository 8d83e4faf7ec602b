// The DOCX reader over fuzzed archives and fuzzed word/document.xml.
#include "archive_input.h"
#include "ingest/extract/document_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto path = orvane::fuzzing::archive_file(data, size, {"word/document.xml"}, ".docx");
  // In process, as the helper runs it: a crash shows here instead of
  // being contained by the helper.
  (void)orvane::ingest::read_docx_text(path);
  return 0;
}
