// XML of document formats as a stream of events in document order: start,
// end and empty elements, text and CDATA, as the readers need them.
//
// pugixml parses the text into a tree that walk_xml replays. White-space-only
// text is kept (a run holding one space matters), the five predefined
// entities and character references are resolved, attribute values are
// entity-decoded, and no DTD or external entity is ever loaded. Safe to call
// from any thread; nothing is kept between calls.
#pragma once

#include <functional>
#include <optional>
#include <pugixml.hpp>
#include <string_view>

#include "result.h"

namespace orvane::ingest {

enum class XmlEventKind { kStart, kEnd, kEmpty, kText, kCdata };

struct XmlEvent {
  XmlEventKind kind;
  // The qualified name, prefix included, for element events.
  std::string_view name;
  // The decoded content of text and CDATA events.
  std::string_view text;
  pugi::xml_node node;

  // The value of the first attribute whose local name is local.
  std::optional<std::string_view> attribute(std::string_view local) const;
};

enum class XmlEntities {
  kXml,    // the five predefined entities only; others stay as written
  kXhtml,  // also the named entities of XHTML 1.0 (&nbsp; is U+00A0)
};

// The part of a qualified name after its last colon.
std::string_view local_name(std::string_view qualified);

// Parses text and replays it to visit, which returns false to stop early.
// When the text is not well-formed the parser's error text is returned after
// visit has seen the events that came before the error.
Result<void> walk_xml(std::string_view text, XmlEntities entities,
                      const std::function<bool(const XmlEvent&)>& visit);

}  // namespace orvane::ingest
