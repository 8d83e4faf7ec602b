// The EPUB reader over fuzzed archives and a fuzzed container, package and
// content documents.
#include "archive_input.h"
#include "ingest/extract/document_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto path =
      orvane::fuzzing::archive_file(data, size,
                                    {"META-INF/container.xml", "OEBPS/content.opf",
                                     "OEBPS/Text/ch1.xhtml", "OEBPS/ch2.html", "b.opf"},
                                    ".epub");
  // In process, as the helper runs it: a crash shows here instead of
  // being contained by the helper.
  (void)orvane::ingest::read_epub_text(path);
  return 0;
}
