// The DOCX reader over fuzzed archives and fuzzed word/document.xml.
#include "archive_input.h"
#include "ingest/extract/extract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto path = orvane::fuzzing::archive_file(data, size, {"word/document.xml"}, ".docx");
  (void)orvane::ingest::extract_document_text(path);
  return 0;
}
