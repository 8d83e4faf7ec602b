#include "ingest/extract/extract.h"

#include "ingest/extract/document_readers.h"
#include "ingest/extract/plain_text.h"
#include "text/unicode.h"

namespace orvane::ingest {

Result<std::string> extract_document_text(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  const std::string ext =
      (dot == std::string::npos || dot == 0) ? "" : text::ascii_lower(name.substr(dot + 1));
  if (ext == "txt" || ext == "md" || ext == "markdown") return read_plain_text(path);
  if (ext == "docx") return read_docx_text(path);
  if (ext == "pptx") return read_pptx_text(path);
  if (ext == "epub") return read_epub_text(path);
  if (ext == "pdf") return read_pdf_text(path);
  return fail("Unsupported local parse format.");
}

}  // namespace orvane::ingest
