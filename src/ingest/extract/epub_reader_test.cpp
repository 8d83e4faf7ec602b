/*
 * Tests href resolution, content-document detection and the EPUB reader end to end. Each book is
 * built as a zip from helper-made container, package and XHTML strings. The reader tests check
 * spine order through container and manifest, and the byte-order fallbacks for packages and
 * documents. They also cover partial reads after syntax errors, the reader's own error texts, and
 * the warnings for chapters that are left out.
 */
#include <gtest/gtest.h>

#include "ingest/extract/epub_paths.h"
#include "ingest/extract/extract.h"
#include "support/temp_home.h"
#include "support/zip_builder.h"

namespace orvane::ingest {
namespace {

using test_support::write_zip;

// Wraps rootfile elements in the container's namespace; the reader still finds them because it
// compares local names.
std::string container(const std::string& rootfiles) {
  return R"(<?xml version="1.0"?><container xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>)" +
         rootfiles + "</rootfiles></container>";
}

// Builds a package document from raw manifest and spine fragments; empty fragments give a package
// with no reading order.
std::string package(const std::string& manifest, const std::string& spine) {
  return R"(<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf"><manifest>)" +
         manifest + "</manifest><spine>" + spine + "</spine></package>";
}

// Bodies may use entities such as &nbsp;, which the content walk decodes through its XHTML entity
// set.
std::string xhtml(const std::string& body) {
  return R"(<?xml version="1.0" encoding="utf-8"?><!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.1//EN" "http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd"><html xmlns="http://www.w3.org/1999/xhtml"><head></head><body>)" +
         body + "</body></html>";
}

class EpubReader : public ::testing::Test {
 protected:
  // Each call rewrites book.epub, so one test can build several books in turn.
  Result<std::string> read(const test_support::ZipEntries& entries) {
    const auto path = home_.path() / "book.epub";
    write_zip(path, entries);
    return extract_document_text(path);
  }
  test_support::TempHome home_;
};

TEST(ResolvePackageHref, ResolvesAgainstThePackageFolder) {
  // The cases cover cutting a fragment, .. above the package folder, . and empty segments, a
  // package at a rooted path, backslashes climbing past the root, and percent escapes kept as
  // written.
  const struct {
    const char* package;
    const char* href;
    const char* path;
  } cases[] = {
      {"OEBPS/content.opf", "Text/ch1.xhtml#start", "OEBPS/Text/ch1.xhtml"},
      {"OEBPS/content.opf", "../Images/x.xhtml", "Images/x.xhtml"},
      {"content.opf", "a/./b//c.xhtml", "a/b/c.xhtml"},
      {"/content.opf", "c.xhtml", "c.xhtml"},
      {"a/b.opf", "..\\..\\..\\x.html", "x.html"},
      {"a/b.opf", "ch%201.xhtml", "a/ch%201.xhtml"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_package_href(c.package, c.href), c.path) << c.href;
}

TEST(IsContentDocument, AcceptsHtmlByMediaTypeOrName) {
  // The media type is compared without regard to case.
  EXPECT_TRUE(is_content_document("x", "Application/XHTML+xml"));
  EXPECT_TRUE(is_content_document("x", "text/html"));
  EXPECT_TRUE(is_content_document("A.HTM", "image/png"));
  EXPECT_FALSE(is_content_document("style.css", std::nullopt));
}

// Text nodes are added word by word, so "bold</b>," gains a space, and
// &nbsp; is white space like any other.
TEST_F(EpubReader, ReadsTheSpineThroughContainerAndManifest) {
  // The expected order is c2, then c1, then amp. The idref missing has no item, css is not a
  // content document, and unlisted.xhtml is never in the spine. c2's ../Images/x.xhtml climbs out
  // of OEBPS to Images/x.xhtml, and &amp; in the href decodes to a&b.xhtml.
  auto text = read({
      {"META-INF/container.xml",
       container(R"(<rootfile media-type="x"/><rootfile full-path="OEBPS/content.opf"/>)")},
      {"OEBPS/content.opf",
       package(R"(<item id="c1" href="Text/ch1.xhtml#start" media-type="application/xhtml+xml"/>)"
               R"(<item id="c2" href="../Images/x.xhtml"/>)"
               R"(<item id="css" href="style.css" media-type="text/css"/>)"
               R"(<item id="amp" href="a&amp;b.xhtml"/>)",
               R"(<itemref idref="c2"/><itemref idref="missing"/><itemref idref="c1"/>)"
               R"(<itemref idref="css"/><itemref idref="amp"/>)")},
      {"OEBPS/Text/ch1.xhtml",
       xhtml("<h1>Chapter&nbsp;One</h1><p>Use &lt;b&gt; for <b>bold</b>,<br/>then stop.</p>"
             "<style>p { color: red }<script>x()</script> still style</style>"
             "<div>after <span>inline</span><script>if (a &lt; b) {}</script></div>"
             "<p><![CDATA[cdata text]]></p><p>  </p>")},
      {"Images/x.xhtml", xhtml("<p>Image page</p>")},
      {"OEBPS/a&b.xhtml", xhtml("<p>Ampersand</p>")},
      {"OEBPS/unlisted.xhtml", xhtml("<p>never read</p>")},
  });
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text,
            "Image page\n\nChapter One\n\nUse <b> for bold ,\n\nthen stop.\n\nafter "
            "inline\n\ncdata text\n\nAmpersand");
}

TEST_F(EpubReader, FallsBackToPackagesAndDocumentsInNameOrder) {
  // With no container, a.opf comes first by byte order. Its spine names no item, so every
  // HTML-named entry is read in byte order: a.HTML, b.xhtml, z.xhtml. b.opf is never read.
  auto text = read({
      {"b.opf", package(R"(<item id="x" href="b.xhtml"/>)", R"(<itemref idref="x"/>)")},
      {"a.opf", package(R"(<item id="x" href="a.xhtml"/>)", R"(<itemref idref="nowhere"/>)")},
      {"z.xhtml", xhtml("<p>zed</p>")},
      {"b.xhtml", xhtml("<p>bee</p>")},
      {"a.HTML", xhtml("<p>ay</p>")},
  });
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "ay\n\nbee\n\nzed");

  // A rootfile before a syntax error still counts; a broken package ends
  // quietly with what was read.
  auto partial = read({
      {"META-INF/container.xml", "<container><rootfiles><rootfile full-path='p/c.opf'/><oops"},
      {"p/c.opf",
       R"(<package><manifest><item id="1" href="one.xhtml"/><item id="2" href="two.xhtml"/></manifest><spine><itemref idref="2"/><itemref idref="1"/><itemref)"},
      {"p/one.xhtml", xhtml("<p>one</p>")},
      {"p/two.xhtml", xhtml("<p>two</p>")},
  });
  // The spine order 2 then 1 survives the cut-off itemref at the end.
  ASSERT_TRUE(partial) << partial.error();
  EXPECT_EQ(*partial, "two\n\none");
}

TEST_F(EpubReader, FailsWithItsOwnAndTheParserTexts) {
  // A lone .xhtml with no package fails, because the document fallback runs only after a package
  // is found.
  EXPECT_EQ(read({{"mimetype", "application/epub+zip"}, {"a.xhtml", xhtml("<p>x</p>")}}).error(),
            "No EPUB package document found.");
  // The empty package leads to the fallback, but a.xhtml holds only blank and script text, so
  // nothing is joined.
  EXPECT_EQ(
      read({{"c.opf", package("", "")}, {"a.xhtml", xhtml("<p> </p><script>x</script>")}}).error(),
      "No readable EPUB text content found.");
  // Unlike a broken package, broken chapter markup fails the whole read.
  auto malformed = read({{"c.opf", package("", "")}, {"a.xhtml", "<html><body><p>x</body>"}});
  ASSERT_FALSE(malformed);
  EXPECT_NE(malformed.error().find("mismatch"), std::string::npos) << malformed.error();
  // A container that names a missing package fails outright, without falling back to the .opf
  // scan.
  EXPECT_EQ(
      read({{"META-INF/container.xml", container(R"(<rootfile full-path="gone.opf"/>)")}}).error(),
      "File not found in archive: gone.opf");
}

// A chapter in another encoding is read in it; one that still cannot be
// read, or is missing, is left out with a warning that names it.
TEST_F(EpubReader, ReadsDeclaredEncodingsAndNamesThePartsLeftOut) {
  const auto path = home_.path() / "book.epub";
  // one.xhtml declares ISO-8859-1 and is read in it; two.xhtml holds the same kind of byte with no
  // declaration, and three is listed but absent.
  write_zip(path, {
                      {"c.opf", package(R"(<item id="1" href="one.xhtml"/>)"
                                        R"(<item id="2" href="two.xhtml"/>)"
                                        R"(<item id="3" href="three.xhtml"/>)",
                                        R"(<itemref idref="1"/><itemref idref="2"/>)"
                                        R"(<itemref idref="3"/>)")},
                      {"one.xhtml",
                       "<?xml version='1.0' encoding='ISO-8859-1'?><html><body>"
                       "<p>caf\xE9 cr\xE8me</p></body></html>"},
                      {"two.xhtml", "<html><body><p>na\xEFve</p></body></html>"},
                  });
  auto extracted = extract_document(path);
  ASSERT_TRUE(extracted) << extracted.error();
  // 0xE9 and 0xE8 become their two-byte UTF-8 forms.
  EXPECT_EQ(extracted->text, "caf\xC3\xA9 cr\xC3\xA8me");
  // There is one warning per part left out, in spine order, and the read still succeeds with the
  // remaining text.
  EXPECT_EQ(extracted->warnings,
            (std::vector<std::string>{
                "The EPUB part two.xhtml could not be read and was left out: stream did not "
                "contain valid UTF-8",
                "The EPUB part three.xhtml could not be read and was left out: File not found in "
                "archive: three.xhtml"}));
}

}  // namespace
}  // namespace orvane::ingest
