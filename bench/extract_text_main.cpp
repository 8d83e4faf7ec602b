// orvane-extract-text FILE...: writes the extracted text of each file to
// standard output, as the program extracts it. Used by bench/run-extract.sh
// to time extraction next to other tools; exits 1 on the first failure.
#include <cstdio>
#include <iostream>

#include "ingest/extract/extract.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    auto text = orvane::ingest::extract_document_text(argv[i]);
    if (!text) {
      std::cerr << argv[i] << ": " << text.error() << "\n";
      return 1;
    }
    std::fwrite(text->data(), 1, text->size(), stdout);
    std::fputc('\n', stdout);
  }
  return 0;
}
