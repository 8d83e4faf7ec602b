// PPTX: the text of every slide entry, in slide-number order, each under a
// "# Slide {n}" heading. Speaker notes, layouts and masters live in other
// folders and are never read.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "ingest/extract/document_readers.h"
#include "ingest/extract/text_buffer.h"
#include "ingest/extract/xml_events.h"
#include "ingest/extract/zip_archive.h"
#include "text/unicode.h"

namespace orvane::ingest {
namespace {

// Case is ignored, so "PPT/Slides/Slide1.XML" counts. Entries under ppt/slides/_rels do not start
// with the prefix and end in ".rels", so they are skipped.
bool is_slide_entry(std::string_view name) {
  const std::string lower = text::ascii_lower(name);
  return lower.size() >= 16 && lower.starts_with("ppt/slides/slide") && lower.ends_with(".xml");
}

// 12 for ".../slide12.xml"; none when the last segment is not slide{digits}.xml.
std::optional<std::uint64_t> slide_number(std::string_view name) {
  const auto slash = name.rfind('/');
  const std::string segment =
      text::ascii_lower(slash == std::string_view::npos ? name : name.substr(slash + 1));
  if (!segment.starts_with("slide") || !segment.ends_with(".xml")) return std::nullopt;
  // Worked example: "slide12.xml" has 11 characters, so substr(5, 2) gives "12". "slide.xml" gives
  // no digits, and "slidex.xml" makes from_chars fail. Both return none.
  const std::string_view digits = std::string_view(segment).substr(5, segment.size() - 9);
  if (digits.empty()) return std::nullopt;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Trailing non-digits, a sign, or a value past uint64 all give none, and the slide sorts as
  // unnumbered.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

Result<std::string> slide_text(std::string_view xml) {
  std::string buffer;
  bool in_text_run = false;
  // Text counts only inside t elements. A br becomes a line feed and the end of a p ends the
  // paragraph. Returning true keeps the walk going.
  auto walked = walk_xml(xml, XmlEntities::kXml, [&](const XmlEvent& event) {
    switch (event.kind) {
      case XmlEventKind::kStart:
      case XmlEventKind::kEmpty: {
        const std::string_view local = local_name(event.name);
        // A self-closing t has no end event, so it never opens a run.
        if (event.kind == XmlEventKind::kStart && local == "t") {
          in_text_run = true;
        } else if (local == "br") {
          buffer.push_back('\n');
        }
        break;
      }
      case XmlEventKind::kEnd: {
        const std::string_view local = local_name(event.name);
        if (local == "t") {
          in_text_run = false;
        } else if (local == "p") {
          end_paragraph(buffer);
        }
        break;
      }
      case XmlEventKind::kText:
        if (in_text_run) append_words(buffer, event.text);
        break;
      case XmlEventKind::kCdata:
        break;
    }
    return true;
  });
  // A malformed slide fails the whole deck with the XML walker's error.
  if (!walked) return fail(walked.error());
  return normalize_extracted_text(buffer);
}

}  // namespace

Result<ExtractedText> read_pptx_text(const std::filesystem::path& path, std::uint64_t max_text) {
  auto archive = ZipArchive::open(path);
  if (!archive) return fail(archive.error());

  struct Slide {
    std::optional<std::uint64_t> number;
    std::string name;
  };
  std::vector<Slide> slides;
  for (std::size_t i = 0; i < archive->entry_count(); ++i) {
    auto name = archive->entry_name(i);
    if (!name) return fail(name.error());
    if (is_slide_entry(*name)) slides.push_back({slide_number(*name), std::move(*name)});
  }
  if (slides.empty()) return fail("No readable PPTX slides found.");
  // Unnumbered names go last; equal keys keep archive order.
  std::ranges::stable_sort(slides, [](const Slide& a, const Slide& b) {
    if (a.number.has_value() != b.number.has_value()) return a.number.has_value();
    return a.number.has_value() && *a.number < *b.number;
  });

  std::string joined;
  std::size_t n = 0;
  for (const Slide& slide : slides) {
    ++n;  // every slide read counts, blank or not
    auto xml = archive->read_text(slide.name);
    if (!xml) return fail(xml.error());
    auto text = slide_text(*xml);
    if (!text) return fail(text.error());
    if (text->empty()) continue;
    if (!joined.empty()) joined.append("\n\n");
    // The heading uses n, the position in sorted order, not the number in the name. After slide1
    // and slide2, slide10 is headed "# Slide 3".
    joined.append("# Slide " + std::to_string(n) + "\n\n");
    joined.append(*text);
    // The size is checked after each slide, so an oversized deck stops before reading later
    // slides.
    if (auto fits = check_text_size(joined.size(), max_text); !fits) return fail(fits.error());
  }
  if (joined.empty()) return fail("No readable PPTX text content found.");
  std::string text = normalize_extracted_text(joined);
  if (!text::is_valid_utf8(text)) text = text::repair_utf8(text);
  return ExtractedText{std::move(text), {}, {}};
}

}  // namespace orvane::ingest
