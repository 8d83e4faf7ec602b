/*
 * Tests the local-file rules in a temporary home that holds a resource directory with a font, an
 * exposed Markdown document, an unexposed secret and a symlink from the resources to that secret.
 * It covers percent-decoding and which paths allowed_local_file serves or refuses. It also covers
 * byte-exact matching of exposed names, where resource_directory looks, both Content-Type lookups,
 * and the policy text with its re-encoded path.
 */
#include "shell/local_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_home.h"

namespace orvane::shell {
namespace {

namespace fs = std::filesystem;

// Keeps the same byte set as percent_encode in the code under test, so slashes reach the route as
// %2F.
std::string encode(const std::string& path) {
  std::string out;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

TEST(PercentDecode, DecodesEscapesAndRefusesBrokenOnesAndNul) {
  EXPECT_EQ(percent_decode("%2Fa%20b%2fc"), "/a b/c");
  EXPECT_EQ(percent_decode("plain"), "plain");
  // Decoding yields raw bytes, and a lone byte that is not valid UTF-8 is kept.
  EXPECT_EQ(percent_decode("%ff"), "\xff");
  EXPECT_FALSE(percent_decode("%"));
  EXPECT_FALSE(percent_decode("%2"));
  EXPECT_FALSE(percent_decode("%zz"));
  EXPECT_FALSE(percent_decode("a%00b"));
  // A literal NUL is refused as well as an escaped one.
  EXPECT_FALSE(percent_decode(std::string("a\0b", 3)));
}

class LocalFileRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    resources_ = home_.path() / "share" / "orvane-tutor";
    fs::create_directories(resources_ / "fonts");
    std::ofstream(resources_ / "fonts" / "a.woff2") << "font";
    document_ = home_.write_file("docs/My Notes (1).md", "# notes").string();
    secret_ = home_.write_file("secret.txt", "secret").string();
    // The link sits inside the resources but resolves to the unexposed secret.
    fs::create_symlink(secret_, resources_ / "link.txt");
    allowed_.allow_file(document_);
    rules_ = {.allowed = &allowed_, .resource_dir = resources_};
  }

  test_support::TempHome home_;
  fs::path resources_;
  std::string document_;
  std::string secret_;
  platform::AllowSet allowed_;
  LocalFileRules rules_;
};

TEST_F(LocalFileRoute, ServesExposedFilesAndResourcesOnly) {
  // The document passes through the exposed set, and the font through the resource directory.
  EXPECT_EQ(allowed_local_file(rules_, encode(document_)), document_);
  const auto font = (resources_ / "fonts" / "a.woff2").string();
  EXPECT_EQ(allowed_local_file(rules_, encode(font)), font);

  const std::string docs = (home_.path() / "docs").string();
  // Each entry fails a different check. The set compares exact text. The resource rule refuses dot
  // or empty segments, paths outside its prefix, non-regular files and links that resolve outside.
  // Decoding refuses NUL and broken escapes. The empty path and the relative path fail before any
  // of these.
  const std::string refused[] = {
      encode(secret_),                             // never exposed
      encode(docs + "/../secret.txt"),             // traversal
      encode(docs + "/./My Notes (1).md"),         // not the exposed text
      encode(docs + "//My Notes (1).md"),          // doubled slash
      encode(document_ + "/../../secret.txt"),     // through the exposed name
      encode(docs) + "%2F%2e%2e%2Fsecret.txt",     // encoded dots
      encode(document_) + "%00",                   // NUL
      encode(document_) + "%",                     // broken escape
      encode((resources_ / "link.txt").string()),  // symlink out of resources
      encode((resources_ / "fonts" / ".." / ".." / "x").string()),
      encode((resources_ / "fonts").string()),     // a directory
      encode((resources_.string() + "-other/x")),  // a sibling with the same prefix
      "",
      "relative%2Fpath",
  };
  for (const auto& url_path : refused) {
    EXPECT_FALSE(allowed_local_file(rules_, url_path)) << url_path;
  }
}

TEST_F(LocalFileRoute, ComparesTheExposedTextByteForByte) {
  // A moved-away file stays allowed (it simply is not found later), and a
  // name that is not UTF-8 matches as its bytes.
  const std::string gone = (home_.path() / "gone.pdf").string();
  // \xe9 is a single byte that is not UTF-8; encode escapes it as %E9 and decoding restores the
  // byte.
  const std::string latin1 = (home_.path() / "caf\xe9.txt").string();
  allowed_.allow_file(gone);
  allowed_.allow_file(latin1);
  EXPECT_EQ(allowed_local_file(rules_, encode(gone)), gone);
  EXPECT_EQ(allowed_local_file(rules_, encode(latin1)), latin1);
  // A difference in letter case is different text, so the capitalised name is refused.
  EXPECT_FALSE(allowed_local_file(rules_, encode(home_.path().string() + "/Gone.pdf")));
}

TEST(ResourceDirectory, IsBesideTheInstalledBinary) {
  test_support::TempHome home;
  fs::create_directories(home.path() / "bin");
  // With no share directory beside bin, nothing is returned.
  EXPECT_FALSE(resource_directory(home.path() / "bin" / "orvane-tutor"));
  fs::create_directories(home.path() / "share" / "orvane-tutor");
  // The result is normalised: the "bin/.." step does not appear in it.
  EXPECT_EQ(resource_directory(home.path() / "bin" / "orvane-tutor"),
            home.path() / "share" / "orvane-tutor");
}

TEST(MimeType, ByExtensionInAnyCase) {
  // PDF and Markdown are not in the local table, so their types come from the library's document
  // formats.
  EXPECT_EQ(mime_type_for("/a/b.PDF"), "application/pdf");
  EXPECT_EQ(mime_type_for("/assets/index-x.js"), "text/javascript; charset=utf-8");
  // The dot is in a directory name, so README has no extension.
  EXPECT_EQ(mime_type_for("/a.b/README"), "application/octet-stream");
  EXPECT_EQ(mime_type_for("notes.Md"), "text/markdown; charset=utf-8");
}

TEST(LocalFileType, DocumentsAndImagesAsThemselvesEverythingElseAsBytes) {
  // Scripts, styles and wasm lose the types mime_type_for would give them, and .xhtml ends as
  // octet-stream.
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b.PDF", "application/pdf"},
      {"/a/notes.md", "text/markdown; charset=utf-8"},
      {"/a/notes.txt", "text/plain; charset=utf-8"},
      {"/a/saved page.HTML", "text/html; charset=utf-8"},
      {"/a/old.htm", "text/html; charset=utf-8"},
      {"/a/diagram.svg", "image/svg+xml"},
      {"/a/photo.JPG", "image/jpeg"},
      {"/a/tool.js", "application/octet-stream"},
      {"/a/tool.mjs", "application/octet-stream"},
      {"/a/style.css", "application/octet-stream"},
      {"/a/page.xhtml", "application/octet-stream"},
      {"/a/module.wasm", "application/octet-stream"},
      {"/a/README", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(local_file_type_for(name), type) << name;
}

TEST(LocalFilePolicy, SandboxesAndLetsTheFileLoadOnlyItself) {
  // The path after the host decodes to /home/a/b.svg and encodes back to the same text.
  EXPECT_EQ(local_file_policy("orvane-file://localhost/%2Fhome%2Fa%2Fb.svg"),
            "sandbox; default-src 'none'; img-src orvane-file://localhost/%2Fhome%2Fa%2Fb.svg; "
            "media-src orvane-file://localhost/%2Fhome%2Fa%2Fb.svg; "
            "style-src orvane-file://localhost/%2Fhome%2Fa%2Fb.svg");
  // Characters a URL may carry unescaped but that would end or extend a
  // directive are encoded; a query or fragment is not part of the source.
  const std::string policy =
      local_file_policy("http://127.0.0.1:8080/__file/%2Fa%2Fx;%20script-src%20*'q',y.html?x#y");
  // The decoded path "__file//a/x; script-src *'q',y.html" has its slashes, ';', '*', quotes and
  // comma escaped, and the query and fragment are dropped.
  EXPECT_EQ(
      policy,
      "sandbox; default-src 'none'; img-src "
      "http://127.0.0.1:8080/__file%2F%2Fa%2Fx%3B%20script-src%20%2A%27q%27%2Cy.html; "
      "media-src http://127.0.0.1:8080/__file%2F%2Fa%2Fx%3B%20script-src%20%2A%27q%27%2Cy.html; "
      "style-src http://127.0.0.1:8080/__file%2F%2Fa%2Fx%3B%20script-src%20%2A%27q%27%2Cy.html");
}

}  // namespace
}  // namespace orvane::shell
