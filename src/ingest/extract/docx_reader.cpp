// DOCX: the text runs of the main document part, word/document.xml. Headers,
// footers, footnotes and comments live in other parts and are not read.
#include "ingest/extract/document_readers.h"
#include "ingest/extract/text_buffer.h"
#include "ingest/extract/xml_events.h"
#include "ingest/extract/zip_archive.h"
#include "text/unicode.h"

namespace orvane::ingest {

Result<ExtractedText> read_docx_text(const std::filesystem::path& path, std::uint64_t max_text) {
  auto archive = ZipArchive::open(path);
  if (!archive) return fail(archive.error());
  auto xml = archive->read_text("word/document.xml");
  if (!xml) return fail(xml.error());

  std::string buffer;
  bool in_text_run = false;
  // Names are compared with their "w:" prefix, as written.
  auto walked = walk_xml(*xml, XmlEntities::kXml, [&](const XmlEvent& event) {
    switch (event.kind) {
      case XmlEventKind::kStart:
      case XmlEventKind::kEmpty:
        if (event.kind == XmlEventKind::kStart && event.name == "w:t") {
          in_text_run = true;
        } else if (event.name == "w:br" || event.name == "w:cr") {
          buffer.push_back('\n');
        } else if (event.name == "w:tab") {
          // Also the tab-stop definitions of paragraph properties.
          buffer.push_back('\t');
        }
        break;
      case XmlEventKind::kEnd:
        if (event.name == "w:t") {
          in_text_run = false;
        } else if (event.name == "w:p") {
          end_paragraph(buffer);
        }
        break;
      case XmlEventKind::kText:
        if (in_text_run) buffer.append(event.text);
        break;
      case XmlEventKind::kCdata:
        break;
    }
    return true;
  });
  if (!walked) return fail(walked.error());
  if (auto fits = check_text_size(buffer.size(), max_text); !fits) return fail(fits.error());
  std::string text = normalize_extracted_text(buffer);
  if (!text::is_valid_utf8(text)) text = text::repair_utf8(text);
  return ExtractedText{std::move(text), {}, {}};
}

}  // namespace orvane::ingest
