// EPUB: the content documents in spine order, found through the container
// and the package document.
#include <algorithm>
#include <map>
#include <vector>

#include "ingest/extract/document_readers.h"
#include "ingest/extract/epub_paths.h"
#include "ingest/extract/text_buffer.h"
#include "ingest/extract/xml_events.h"
#include "ingest/extract/zip_archive.h"
#include "text/unicode.h"

namespace orvane::ingest {
namespace {

// The package path named by META-INF/container.xml. A rootfile met before a
// syntax error still counts.
std::optional<std::string> container_package_path(const ZipArchive& archive) {
  // With no readable container, the caller falls back to scanning the archive for .opf entries.
  auto xml = archive.read_text("META-INF/container.xml");
  if (!xml) return std::nullopt;
  std::optional<std::string> found;
  (void)walk_xml(*xml, XmlEntities::kXml, [&](const XmlEvent& event) {
    if (event.kind != XmlEventKind::kStart && event.kind != XmlEventKind::kEmpty) return true;
    if (local_name(event.name) != "rootfile") return true;
    if (auto full_path = event.attribute("full-path")) {
      found = std::string(*full_path);
      return false;
    }
    return true;
  });
  return found;
}

// Every entry name for which want holds, in ascending byte order.
Result<std::vector<std::string>> sorted_entries(const ZipArchive& archive, auto want) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < archive.entry_count(); ++i) {
    auto name = archive.entry_name(i);
    if (!name) return fail(name.error());
    if (want(*name)) names.push_back(std::move(*name));
  }
  std::ranges::sort(names);
  return names;
}

// The reading order: spine idrefs mapped through the manifest. A syntax
// error ends the walk quietly with what was collected before it.
std::vector<std::string> spine_paths(std::string_view package_path, std::string_view xml) {
  // The manifest maps each id to its resolved path, for content documents only, and a repeated id
  // keeps the last one. The spine keeps every idref in order, duplicates included.
  std::map<std::string, std::string, std::less<>> manifest;
  std::vector<std::string> spine;
  (void)walk_xml(xml, XmlEntities::kXml, [&](const XmlEvent& event) {
    if (event.kind != XmlEventKind::kStart && event.kind != XmlEventKind::kEmpty) return true;
    const std::string_view local = local_name(event.name);
    if (local == "item") {
      const auto id = event.attribute("id");
      const auto href = event.attribute("href");
      if (id && href && is_content_document(*href, event.attribute("media-type"))) {
        manifest.insert_or_assign(std::string(*id), resolve_package_href(package_path, *href));
      }
    } else if (local == "itemref") {
      if (const auto idref = event.attribute("idref")) spine.emplace_back(*idref);
    }
    return true;
  });
  std::vector<std::string> paths;
  // Idrefs with no content-document item, whether absent or CSS, are dropped; a spine listing one
  // id twice yields its path twice.
  for (const std::string& idref : spine) {
    if (const auto it = manifest.find(idref); it != manifest.end()) paths.push_back(it->second);
  }
  return paths;
}

// Names arrive lowercased and without their prefix; any start, end or empty tag with one of these
// names closes the current paragraph.
bool is_block_element(std::string_view name) {
  static constexpr std::string_view kBlocks[] = {
      "p",   "h1",  "h2",   "h3",      "h4",      "h5",      "h6",        "li",
      "pre", "div", "body", "article", "chapter", "section", "blockquote"};
  return std::ranges::find(kBlocks, name) != std::end(kBlocks);
}

Result<std::string> content_document_text(std::string_view xml) {
  std::string buffer;
  // skip_depth counts open script and style elements. It also grows for a script nested inside a
  // style, so after the inner </script> the text stays skipped until the outer </style>.
  int skip_depth = 0;
  auto walked = walk_xml(xml, XmlEntities::kXhtml, [&](const XmlEvent& event) {
    switch (event.kind) {
      case XmlEventKind::kStart:
      case XmlEventKind::kEnd:
      case XmlEventKind::kEmpty: {
        const std::string name = text::ascii_lower(local_name(event.name));
        const bool skipped = name == "script" || name == "style";
        if (skipped && event.kind == XmlEventKind::kStart) {
          ++skip_depth;
        } else if (skipped && event.kind == XmlEventKind::kEnd) {
          // Clamped at zero so that a stray closing tag cannot drive the depth negative and hide
          // later text.
          skip_depth = std::max(0, skip_depth - 1);
        } else if (skip_depth == 0) {
          // br counts only as an empty element, so <br></br> adds no break.
          if (is_block_element(name) || (event.kind == XmlEventKind::kEmpty && name == "br")) {
            end_paragraph(buffer);
          }
        }
        break;
      }
      case XmlEventKind::kText:
      case XmlEventKind::kCdata:
        // CDATA is read as ordinary text.
        if (skip_depth == 0) append_words(buffer, event.text);
        break;
    }
    return true;
  });
  if (!walked) return fail(walked.error());
  return normalize_extracted_text(buffer);
}

}  // namespace

bool is_content_document(std::string_view href, std::optional<std::string_view> media_type) {
  // A media type naming HTML accepts the item at once; any other type still lets the name decide,
  // so A.HTM with image/png passes.
  if (media_type) {
    const std::string type = text::ascii_lower(*media_type);
    if (type == "text/html" || type == "application/xhtml+xml") return true;
  }
  const std::string lower = text::ascii_lower(href);
  return lower.ends_with(".xhtml") || lower.ends_with(".html") || lower.ends_with(".htm");
}

std::string resolve_package_href(std::string_view package_path, std::string_view href) {
  // The fragment is cut first, so Text/ch1.xhtml#start becomes Text/ch1.xhtml.
  std::string path(href.substr(0, href.find('#')));
  std::ranges::replace(path, '\\', '/');
  const auto slash = package_path.rfind('/');
  // slash > 0 skips a package written at the root as /content.opf, so its hrefs stay unprefixed.
  if (slash != std::string_view::npos && slash > 0) {
    path = std::string(package_path.substr(0, slash)) + "/" + path;
  }
  std::vector<std::string_view> segments;
  const std::string_view whole = path;
  std::size_t start = 0;
  // Using <= also takes the segment after the last slash. A .. at the top is dropped: from
  // a/b.opf, ..\..\..\x.html gives a/../../../x.html, where the first .. pops a and the next two
  // do nothing, leaving x.html.
  while (start <= whole.size()) {
    const auto end = std::min(whole.find('/', start), whole.size());
    const std::string_view segment = whole.substr(start, end - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string resolved;
  for (const std::string_view segment : segments) {
    if (!resolved.empty()) resolved.push_back('/');
    resolved.append(segment);
  }
  return resolved;
}

Result<ExtractedText> read_epub_text(const std::filesystem::path& path, std::uint64_t max_text) {
  auto archive = ZipArchive::open(path);
  if (!archive) return fail(archive.error());

  // The container's package wins; without one, the first .opf entry in byte order is used.
  std::optional<std::string> package_path = container_package_path(*archive);
  if (!package_path) {
    auto packages = sorted_entries(*archive, [](const std::string& name) {
      return text::ascii_lower(name).ends_with(".opf");
    });
    if (!packages) return fail(packages.error());
    if (packages->empty()) return fail("No EPUB package document found.");
    package_path = std::move(packages->front());
  }
  auto package = archive->read_text(*package_path);
  if (!package) return fail(package.error());

  std::vector<std::string> order = spine_paths(*package_path, *package);
  // An empty reading order, from no spine or from no matching items, falls back to every
  // HTML-named entry in the whole archive in byte order.
  if (order.empty()) {
    auto all = sorted_entries(
        *archive, [](const std::string& name) { return is_content_document(name, std::nullopt); });
    if (!all) return fail(all.error());
    order = std::move(*all);
  }

  std::string joined;
  std::vector<std::string> warnings;
  for (const std::string& entry : order) {
    auto xml = archive->read_text(entry);
    if (!xml) {
      // Passed over, as a missing document is, but never silently: the
      // learner hears which part is missing from the text and why.
      warnings.push_back("The EPUB part " + entry +
                         " could not be read and was left out: " + xml.error());
      continue;
    }
    auto text = content_document_text(*xml);
    // Unlike a part that cannot be read, malformed markup fails the whole book.
    if (!text) return fail(text.error());
    // Documents with no text add no separator, so blank chapters leave no extra empty lines.
    if (text->empty()) continue;
    if (!joined.empty()) joined.append("\n\n");
    joined.append(*text);
    // A spine may list one large chapter many times; the cap ends that
    // before the text outgrows what one document may hold.
    if (auto fits = check_text_size(joined.size(), max_text); !fits) return fail(fits.error());
  }
  // Reached when every part was skipped or blank, even if warnings were collected.
  if (joined.empty()) return fail("No readable EPUB text content found.");
  std::string text = normalize_extracted_text(joined);
  if (!text::is_valid_utf8(text)) text = text::repair_utf8(text);
  return ExtractedText{std::move(text), std::move(warnings), {}};
}

}  // namespace orvane::ingest
