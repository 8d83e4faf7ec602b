#include "ingest/extract/extract.h"

#include "ingest/extract/document_readers.h"
#include "library/formats.h"
#include "platform/read_file.h"

namespace orvane::ingest {

Result<std::string> extract_document_text(const std::filesystem::path& path) {
  const library::DocumentFormat* format = library::find_document_format(path);
  if (format == nullptr) return fail(std::string(library::kUnsupportedExtraction));
  switch (format->reader) {
    case library::DocumentReader::kPlainText:
      return platform::read_text_file(path);
    case library::DocumentReader::kDocx:
      return read_docx_text(path);
    case library::DocumentReader::kPptx:
      return read_pptx_text(path);
    case library::DocumentReader::kEpub:
      return read_epub_text(path);
    case library::DocumentReader::kPdf:
      return read_pdf_text(path);
  }
  return fail(std::string(library::kUnsupportedExtraction));
}

}  // namespace orvane::ingest
