/*
 * Tests PDF reading through extract_document_text and read_pdf_text: page headings, error texts
 * and error codes, damaged and encrypted files, page order across page-tree shapes, and what the
 * helper's crashes, hangs and limits turn into. Each test writes its PDFs, built by make_pdf or
 * make_pdf_from_objects, into a temporary home. fake_helper wraps the real helper in a shell
 * script, so a test can make only the chosen stage misbehave while every other call still runs the
 * real program.
 */
#include "ingest/extract/pdf_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "ingest/extract/extract.h"
#include "support/pdf_builder.h"
#include "support/temp_home.h"

namespace orvane::ingest {
namespace {

using test_support::make_pdf;
using test_support::make_pdf_from_objects;
using test_support::PdfPage;

// The exact text read_pdf_text returns when stage 2 crashes or hits a time or memory limit. Tests
// compare against it verbatim, so the reader's wording and this constant must change together.
constexpr const char* kUnreadable =
    "Text could not be read from this PDF. The document can still be opened for reading.";
// Fixtures are read in place from the source tree, so ORVANE_SOURCE_DIR must be defined when this
// test is built.
const std::filesystem::path kFixtures =
    std::filesystem::path(ORVANE_SOURCE_DIR) / "tests/fixtures/extract";

class PdfReader : public ::testing::Test {
 protected:
  std::filesystem::path pdf(const std::string& name, const std::vector<PdfPage>& pages) {
    return home_.write_file(name, make_pdf(pages));
  }
  // A stand-in helper: a shell script that runs `script` and otherwise hands
  // over to the real helper.
  HelperOptions fake_helper(const std::string& script) {
    const auto helper = find_extraction_helper();
    EXPECT_TRUE(helper);
    // The snippet runs first and can see the helper's own arguments as "$1", "$2". A snippet that
    // kills $$ kills the script's process, which stands in for a crashing helper. Otherwise exec
    // replaces the shell with the real helper, passing the same arguments.
    const auto path = home_.write_file(
        "helper.sh", "#!/bin/sh\n" + script + "\nexec '" + helper->string() + "' \"$@\"\n");
    ::chmod(path.c_str(), 0755);
    // Only program is set. Callers change fields such as time_limit on the returned value.
    return HelperOptions{.program = path};
  }
  test_support::TempHome home_;
};

TEST_F(PdfReader, HeadsEveryPageWithTextAndSkipsBlankOnes) {
  // The empty middle page gives no heading, but it still counts, so the third page is headed "#
  // Page 3".
  const auto path = pdf("three.pdf", {{.text = "First page"}, {}, {.text = "Third (page)"}});
  auto text = extract_document_text(path);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "# Page 1\n\nFirst page\n\n# Page 3\n\nThird (page)");
}

TEST_F(PdfReader, ReportsPdfsWithoutTextAfterBothStages) {
  EXPECT_EQ(extract_document_text(
                pdf("scan.pdf", {{.text = "", .image = true}, {.text = "", .image = true}}))
                .error(),
            "No readable PDF text content found.");
}

TEST_F(PdfReader, GivesClearErrorsForFilesThatAreNoPdf) {
  // Only the prefix is checked, so any detail the libraries add after it is accepted.
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"empty.pdf", ""}, {"words.pdf", "just some words, no PDF here"}}) {
    auto text = extract_document_text(home_.write_file(name, bytes));
    ASSERT_FALSE(text) << name;
    EXPECT_NE(text.error().find("PDF text extraction failed"), std::string::npos) << text.error();
  }
  // A missing file fails with the operating system's message and error number, exactly as
  // read_file_bytes formats it.
  EXPECT_EQ(extract_document_text(home_.path() / "missing.pdf").error(),
            "PDF text extraction failed: No such file or directory (os error 2)");
}

TEST_F(PdfReader, ReadsDamagedAndEncryptedFilesWhereTheLibrariesCan) {
  const std::string whole = make_pdf({{.text = "alpha"}, {.text = "beta"}, {.text = "gamma"}});
  // Cut in half: whatever comes back, it is a result and not a crash.
  (void)extract_document_text(home_.write_file("half.pdf", whole.substr(0, whole.size() / 2)));

  // Made with `mutool clean -E aes-128 -O owner-secret` (owner password only)
  // and `mutool clean -E aes-256 -U user-secret -O owner-secret`.
  auto owner = extract_document_text(kFixtures / "encrypted-owner.pdf");
  ASSERT_TRUE(owner) << owner.error();
  // A file locked with only an owner password still gives its text; one that needs a user password
  // fails with the fixed message below.
  EXPECT_EQ(*owner, "# Page 1\n\nLocked away");
  EXPECT_EQ(extract_document_text(kFixtures / "encrypted-user.pdf").error(),
            "PDF text extraction failed: the PDF is protected by a password.");
}

// The page tells "this PDF has no usable text" from other failures by code,
// whichever stage or process found it.
TEST_F(PdfReader, FailuresCarryTheCodeThePageDecidesBy) {
  struct Case {
    std::string name;
    std::filesystem::path path;
    std::string_view code;
    ErrorParams params;
  };
  // Each case pairs a failure with the errc code and params the page reads. params carries the
  // format for a missing text layer and the detail text under "error" for extraction failures.
  const Case cases[] = {
      {"no text layer",
       pdf("scan.pdf", {{.text = "", .image = true}}),
       errc::kDocumentNoText,
       {{"format", "PDF"}}},
      {"not there",
       home_.path() / "missing.pdf",
       errc::kPdfExtractionFailed,
       {{"error", "No such file or directory (os error 2)"}}},
      {"a password",
       kFixtures / "encrypted-user.pdf",
       errc::kPdfExtractionFailed,
       {{"error", "the PDF is protected by a password."}}},
  };
  for (const Case& c : cases) {
    auto text = extract_document_text(c.path);
    ASSERT_FALSE(text) << c.name;
    EXPECT_EQ(text.error().code, c.code) << c.name << ": " << text.error();
    EXPECT_EQ(text.error().params, c.params) << c.name;
  }
  // Only the code is checked here, because the "error" detail for non-PDF bytes is the libraries'
  // own wording.
  auto words = extract_document_text(home_.write_file("words.pdf", "no PDF here"));
  ASSERT_FALSE(words);
  EXPECT_EQ(words.error().code, errc::kPdfExtractionFailed) << words.error();
}

// Objects 1 catalog, 2 the root of the page tree (`root_kids`, `count`), 3 a
// font, then `more`: pages made with tree_page and the tree's other nodes.
std::string tree_pdf(const std::string& root_kids, int count, std::vector<std::string> more) {
  // Objects are numbered from 1 in this order, so the pages and nodes passed in `more` begin at
  // object 4.
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [" + root_kids + "] /Count " + std::to_string(count) + " >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  objects.insert(objects.end(), more.begin(), more.end());
  return make_pdf_from_objects(objects);
}

// A page under `parent` whose contents are the next object, then that object.
std::vector<std::string> tree_page(int parent, int self, const std::string& text) {
  const std::string content = "BT /F1 14 Tf 72 700 Td (" + text + ") Tj ET";
  // Each page takes two object numbers: the page at `self` and its content at self + 1. Callers
  // must therefore keep the two objects adjacent and advance by two. /Length must equal the
  // stream's exact size.
  return {
      "<< /Type /Page /Parent " + std::to_string(parent) +
          " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
          std::to_string(self + 1) + " 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
}

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Pages are found through a map of the page tree made once per document; it
// must give every page, in order, whatever the tree's shape, and a broken
// tree must read as it always did.
TEST_F(PdfReader, ReadsPagesInTheOrderOfThePageTree) {
  std::vector<PdfPage> many;
  std::string many_text;
  // The expected text is built in the same heading format as the single-document test: heading,
  // empty line, text, with an empty line between pages.
  for (int n = 1; n <= 600; ++n) {
    many.push_back({.text = "line " + std::to_string(n)});
    if (n > 1) many_text += "\n\n";
    many_text += "# Page " + std::to_string(n) + "\n\nline " + std::to_string(n);
  }
  struct Case {
    const char* name;
    std::string pdf;
    std::string text;
  };
  // Worked numbering for the nested case: A is objects 4–5, D is 6–7, the node holding B is 8, B
  // is 9–10, the node holding C is 11, C is 12–13. The root lists 4, 8, 6, so pages are numbered
  // in tree order A, B, C, D, not by object number.
  const std::vector<Case> cases{
      {"600 pages in one flat list", make_pdf(many), many_text},
      // Root: A, node(B, node(C)), D: pages and nodes side by side.
      {"a nested tree of uneven depth",
       tree_pdf("4 0 R 8 0 R 6 0 R", 4,
                concat({tree_page(2, 4, "A"),
                        tree_page(2, 6, "D"),
                        {"<< /Type /Pages /Parent 2 0 R /Kids [9 0 R 11 0 R] /Count 2 >>"},
                        tree_page(8, 9, "B"),
                        {"<< /Type /Pages /Parent 8 0 R /Kids [12 0 R] /Count 1 >>"},
                        tree_page(11, 12, "C")})),
       "# Page 1\n\nA\n\n# Page 2\n\nB\n\n# Page 3\n\nC\n\n# Page 4\n\nD"},
      {"a kid that does not exist",
       tree_pdf("4 0 R 99 0 R 6 0 R", 3, concat({tree_page(2, 4, "one"), tree_page(2, 6, "two")})),
       "# Page 1\n\none\n\n# Page 3\n\ntwo"},
      {"a node that lists itself",
       tree_pdf("4 0 R 2 0 R 6 0 R", 3, concat({tree_page(2, 4, "one"), tree_page(2, 6, "two")})),
       "# Page 1\n\none"},
  };
  for (const auto& c : cases) {
    auto text = extract_document_text(home_.write_file("tree.pdf", c.pdf));
    ASSERT_TRUE(text) << c.name << ": " << text.error();
    EXPECT_EQ(*text, c.text) << c.name;
  }
}

TEST_F(PdfReader, MovesOnToTheSecondStageWhenTheFirstCrashes) {
  // Only the stage-1 call, whose first argument is "pages", kills itself, so the real helper still
  // runs stage 2.
  const auto options = fake_helper("[ \"$1\" = pages ] && kill -SEGV $$");
  auto text = read_pdf_text(pdf("one.pdf", {{.text = "Only page"}}), options);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "Only page");  // stage 2 carries no headings
}

TEST_F(PdfReader, KeepsParsingAfterTheSecondStageBreaksDown) {
  // Only stage-2 calls whose second argument contains "break" crash, so break.pdf crashes while
  // scan.pdf and fine.pdf run normally. The later calls show that one crash does not spoil later
  // reads.
  const auto options = fake_helper("case \"$1 $2\" in whole*break*) kill -SEGV $$;; esac");
  EXPECT_EQ(read_pdf_text(pdf("break.pdf", {{.text = "", .image = true}}), options).error(),
            kUnreadable);
  EXPECT_EQ(read_pdf_text(pdf("scan.pdf", {{.text = "", .image = true}}), options).error(),
            "No readable PDF text content found.");
  auto text = read_pdf_text(pdf("fine.pdf", {{.text = "Still fine"}}), options);
  ASSERT_TRUE(text) << text.error();
  // fine.pdf succeeds in stage 1, so its text carries the page heading.
  EXPECT_EQ(*text, "# Page 1\n\nStill fine");
}

TEST_F(PdfReader, StopsHelpersThatHangOrRunOutOfMemory) {
  // exec makes sleep the helper process itself, so stopping the helper at the limit stops the
  // sleep. The 5-second bound proves the 30-second sleep was cut short in both stages.
  auto hanging = fake_helper("exec sleep 30");
  hanging.time_limit = std::chrono::milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(read_pdf_text(pdf("slow.pdf", {{.text = "x"}}), hanging).error(), kUnreadable);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

#if !defined(__SANITIZE_ADDRESS__)
  // 4 << 20 is 4 MiB. Both stages fail under that limit, and the stage-2 failure becomes
  // kUnreadable.
  HelperOptions starved{.program = *find_extraction_helper(), .memory_limit = 4 << 20};
  EXPECT_EQ(read_pdf_text(pdf("big.pdf", {{.text = "x"}}), starved).error(), kUnreadable);
#endif

  // A helper that cannot be started is reported as an extraction failure, not as unreadable text,
  // unlike a crash.
  HelperOptions missing{.program = home_.path() / "no-such-helper"};
  EXPECT_NE(read_pdf_text(pdf("any.pdf", {{.text = "x"}}), missing)
                .error()
                .find("PDF text extraction failed"),
            std::string::npos);
}

}  // namespace
}  // namespace orvane::ingest
