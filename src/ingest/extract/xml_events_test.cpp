/*
 * Tests walk_xml by flattening each walk into a one-line trace of events. The tests cover event
 * order, self-closed tags read from the source, the two entity modes, ignored doctypes, errors
 * reported after partial output, and very deep nesting.
 */
#include "ingest/extract/xml_events.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::ingest {
namespace {

// One line per event: "<a", "</a", "<a/", "'text'", "[cdata]".
std::string trace(std::string_view xml, XmlEntities entities = XmlEntities::kXml,
                  std::string* error = nullptr) {
  std::string out;
  auto result = walk_xml(xml, entities, [&](const XmlEvent& event) {
    switch (event.kind) {
      case XmlEventKind::kStart:
        out += "<" + std::string(event.name) + " ";
        break;
      case XmlEventKind::kEnd:
        out += "</" + std::string(event.name) + " ";
        break;
      case XmlEventKind::kEmpty:
        out += "<" + std::string(event.name) + "/ ";
        break;
      case XmlEventKind::kText:
        out += "'" + std::string(event.text) + "' ";
        break;
      case XmlEventKind::kCdata:
        out += "[" + std::string(event.text) + "] ";
        break;
    }
    return true;
  });
  // An empty error string means the walk succeeded, so a test can compare the error with "".
  if (error) *error = result ? "" : result.error().text();
  return out;
}

TEST(WalkXml, ReplaysEventsInDocumentOrderKeepingWhiteSpaceText) {
  // The quoted '/>' in d's attribute must not end its tag, the single space between tags must
  // survive as text, and &lt;&#65; must decode to "<A".
  EXPECT_EQ(trace("<?xml version=\"1.0\"?><a><b/><c></c><d x='/>'/> <![CDATA[<z>]]>&lt;&#65;</a>"),
            "<a <b/ <c </c <d/ ' ' [<z>] '<A' </a ");
}

TEST(WalkXml, DecodesXhtmlEntitiesOnlyWhenAskedAndNeverInCdata) {
  // In kXml mode &nbsp; passes through as written, and &amp;nbsp; decodes to that same text.
  EXPECT_EQ(trace("<p>a&nbsp;b&amp;nbsp;</p>"), "<p 'a&nbsp;b&nbsp;' </p ");
  EXPECT_EQ(trace("<p>a&nbsp;b&amp;nbsp;&eacute;<![CDATA[&nbsp;]]></p>", XmlEntities::kXhtml),
            "<p 'a\u00a0b&nbsp;\u00e9' [&nbsp;] </p ");
}

TEST(WalkXml, IgnoresDoctypesWithoutLoadingAnything) {
  // The doctype's entity is neither loaded nor defined, so &x; stays as written.
  EXPECT_EQ(trace("<!DOCTYPE html [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><p>&x;</p>"),
            "<p '&x;' </p ");
}

TEST(WalkXml, ReportsErrorsAfterTheEventsParsedBeforeThem) {
  std::string error;
  EXPECT_EQ(trace("<a><b/><c x='1' y", XmlEntities::kXml, &error), "<a <b/ ");
  EXPECT_FALSE(error.empty());
  // Only the first six characters are compared: the start events for a and b must arrive before
  // the mismatch error.
  EXPECT_EQ(trace("<a><b></a>", XmlEntities::kXml, &error).substr(0, 6), "<a <b ");
  EXPECT_NE(error.find("mismatch"), std::string::npos) << error;
  // Empty text has no document element, which is not an error.
  trace("", XmlEntities::kXml, &error);
  EXPECT_EQ(error, "");
}

TEST(WalkXml, SurvivesDeepNesting) {
  std::string xml;
  for (int i = 0; i < 100'000; ++i) xml += "<d>";
  xml += "x";
  for (int i = 0; i < 100'000; ++i) xml += "</d>";
  int depth = 0;
  int deepest = 0;
  auto result = walk_xml(xml, XmlEntities::kXml, [&](const XmlEvent& event) {
    if (event.kind == XmlEventKind::kStart) deepest = std::max(deepest, ++depth);
    if (event.kind == XmlEventKind::kEnd) --depth;
    return true;
  });
  EXPECT_TRUE(result);
  EXPECT_EQ(deepest, 100'000);
  EXPECT_EQ(depth, 0);
  // The first 300000 characters are exactly the 100000 "<d>" openings, with no text and no closing
  // tags, so the walk must fail.
  std::string unclosed(xml, 0, 300'000);
  EXPECT_FALSE(walk_xml(unclosed, XmlEntities::kXml, [](const XmlEvent&) { return true; }));
}

}  // namespace
}  // namespace orvane::ingest
