/*
 * Turns XML text into the event stream described in xml_events.h. For XHTML, the extra named
 * entities are first rewritten as numeric character references. pugixml then builds a tree, which
 * walk_xml replays without recursion, sending start, end, empty, text and CDATA events in document
 * order. The tree does not record whether a childless element was written self-closed, so
 * start_tag_end scans the source at the element's offset to find out. On a parse error, the events
 * before the error offset are still replayed, end events are withheld, and the parser's
 * description and offset become the error.
 */
#include "ingest/extract/xml_events.h"

#include <libxml/HTMLparser.h>

#include <string>

namespace orvane::ingest {
namespace {

// Rewrites the named entities of XHTML that XML itself does not know as
// character references, so the parser decodes them like any other. CDATA
// sections and comments are left as written. The entity table is libxml2's.
std::string with_xhtml_entities(std::string_view text) {
  // Stays empty until the first replacement; copied marks how much of text has already been moved
  // into it.
  std::string out;
  std::size_t copied = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // CDATA and comment bodies are skipped whole, and an unterminated one runs to the end of the
    // text.
    if (text.compare(pos, 9, "<![CDATA[") == 0) {
      const auto end = text.find("]]>", pos);
      pos = end == std::string_view::npos ? text.size() : end + 3;
      continue;
    }
    if (text.compare(pos, 4, "<!--") == 0) {
      const auto end = text.find("-->", pos);
      pos = end == std::string_view::npos ? text.size() : end + 3;
      continue;
    }
    if (text[pos] != '&') {
      ++pos;
      continue;
    }
    std::size_t end = pos + 1;
    // Scans an alphanumeric name of at most 32 characters after '&'. A longer name stops at its
    // 33rd character, which is not ';', so it is left alone.
    while (end < text.size() && end - pos <= 32 &&
           ((text[end] >= 'a' && text[end] <= 'z') || (text[end] >= 'A' && text[end] <= 'Z') ||
            (text[end] >= '0' && text[end] <= '9'))) {
      ++end;
    }
    // A bare '&', a name cut off by the end of the text, or one not closed by ';' is not an entity
    // reference and is kept as written.
    if (end == pos + 1 || end >= text.size() || text[end] != ';') {
      ++pos;
      continue;
    }
    const std::string name(text.substr(pos + 1, end - pos - 1));
    // The five XML entities are left for the parser, so &amp;nbsp; decodes to the text &nbsp; and
    // never becomes a no-break space.
    if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos") {
      pos = end + 1;
      continue;
    }
    const htmlEntityDesc* entity = htmlEntityLookup(reinterpret_cast<const xmlChar*>(name.c_str()));
    // Names unknown to libxml2 are left as written for the parser.
    if (entity == nullptr) {
      pos = end + 1;
      continue;
    }
    if (out.empty()) out.reserve(text.size() + 64);
    out.append(text.substr(copied, pos - copied));
    // For example, &nbsp; becomes &#160;, which is U+00A0 in decimal.
    out.append("&#" + std::to_string(entity->value) + ";");
    pos = end + 1;
    copied = pos;
  }
  // Nothing was replaced, so the input is returned unchanged.
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

enum class TagEnd { kOpen, kSelfClosed, kIncomplete };

// pugixml does not record whether an element was written <a/> or <a></a>,
// so the start tag is looked up in the source text.
TagEnd start_tag_end(std::string_view source, std::ptrdiff_t name_offset, std::size_t limit) {
  // A negative offset means pugixml has no source position for the node, and the element is then
  // treated as having a separate end tag.
  if (name_offset < 0) return TagEnd::kOpen;
  char quote = 0;
  // Quotes are tracked so that a '>' inside an attribute value, as in <d x='/>'/>, does not end
  // the tag early. The scan stops at limit, so a tag whose '>' lies past a parse error counts as
  // incomplete.
  for (auto i = static_cast<std::size_t>(name_offset); i < limit && i < source.size(); ++i) {
    const char c = source[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return source[i - 1] == '/' ? TagEnd::kSelfClosed : TagEnd::kOpen;
    }
  }
  return TagEnd::kIncomplete;
}

std::string error_text(const pugi::xml_parse_result& parsed) {
  return std::string(parsed.description()) + " at offset " + std::to_string(parsed.offset);
}

}  // namespace

// For "w:p" this gives "p"; a name without a colon is returned whole.
std::string_view local_name(std::string_view qualified) {
  const auto colon = qualified.rfind(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

std::optional<std::string_view> XmlEvent::attribute(std::string_view local) const {
  for (const pugi::xml_attribute attr : node.attributes()) {
    // Prefixes are ignored, so both x:id and id match "id", and the first match in attribute order
    // wins.
    if (local_name(attr.name()) == local) return std::string_view(attr.value());
  }
  return std::nullopt;
}

Result<void> walk_xml(std::string_view text, XmlEntities entities,
                      const std::function<bool(const XmlEvent&)>& visit) {
  // Holds the rewritten text; text points into it afterwards, so it must live until the walk ends.
  std::string decoded;
  if (entities == XmlEntities::kXhtml) {
    decoded = with_xhtml_entities(text);
    text = decoded;
  }
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(
      text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
  // A text without any element is no error: it simply has no events.
  const bool failed = !parsed && parsed.status != pugi::status_no_document_element;
  // After a failure, only the source before the error offset is searched for the end of start
  // tags.
  const std::size_t limit = failed ? static_cast<std::size_t>(parsed.offset) : text.size();

  // Iterative, so that deeply nested documents cannot exhaust the stack.
  pugi::xml_node node = doc.first_child();
  while (node) {
    bool descend = false;
    switch (node.type()) {
      case pugi::node_element: {
        const std::string_view name = node.name();
        // An element with children opens here and is closed by the climb below once its last
        // descendant has been visited.
        if (node.first_child()) {
          if (!visit({XmlEventKind::kStart, name, {}, node})) return {};
          descend = true;
          break;
        }
        switch (start_tag_end(text, node.offset_debug(), limit)) {
          case TagEnd::kSelfClosed:
            if (!visit({XmlEventKind::kEmpty, name, {}, node})) return {};
            break;
          case TagEnd::kIncomplete:
            // The parser stopped inside this start tag: the element never was.
            if (failed) return fail(error_text(parsed));
            [[fallthrough]];
          case TagEnd::kOpen:
            if (!visit({XmlEventKind::kStart, name, {}, node})) return {};
            if (!failed && !visit({XmlEventKind::kEnd, name, {}, node})) return {};
            break;
        }
        break;
      }
      case pugi::node_pcdata:
        if (!visit({XmlEventKind::kText, {}, node.value(), node})) return {};
        break;
      case pugi::node_cdata:
        if (!visit({XmlEventKind::kCdata, {}, node.value(), node})) return {};
        break;
      default:
        break;
    }
    if (descend) {
      node = node.first_child();
      continue;
    }
    // Climbs until a node with a next sibling is found, sending an end event for each parent left
    // behind. While the parse has failed, no end events are sent here or for childless elements
    // above. Reaching the document node ends the walk.
    while (node && !node.next_sibling()) {
      node = node.parent();
      if (!node || node.type() == pugi::node_document) {
        node = pugi::xml_node();
        break;
      }
      if (!failed && !visit({XmlEventKind::kEnd, node.name(), {}, node})) return {};
    }
    if (node) node = node.next_sibling();
  }
  // The events before the error have all been sent by now; only then is the error returned.
  if (failed) {
    return fail(error_text(parsed));
  }
  return {};
}

}  // namespace orvane::ingest
