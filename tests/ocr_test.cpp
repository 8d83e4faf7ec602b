// Scanned pages end to end: a PDF whose first page is an image of text
// (made with MuPDF's own tools from a text PDF) is parsed, its page is
// recognised by the helper in a background job, and the next parse answers
// with that page's text as a section of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "commands/table.h"
#include "ingest/extract/helper_run.h"
#include "ingest/page_recognition.h"
#include "jobs/job_runner.h"
#include "jobs/ocr_job.h"
#include "library/database.h"
#include "library/documents.h"
#include "library/recognised_pages.h"
#include "support/pdf_builder.h"
#include "support/temp_home.h"

namespace orvane::test_support {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kScannedLine = "Photosynthesis turns light into chemical energy.";
constexpr const char* kTextLine = "The second page has a text layer of its own, long enough.";

int sh(const std::string& command) {
  return std::system(("(" + command + ") >/dev/null 2>&1").c_str());
}

class Ocr : public ::testing::Test {
 protected:
  // A two-page PDF: page 1 an image of kScannedLine, page 2 kTextLine as text.
  std::filesystem::path mixed_pdf() {
    const auto text =
        home_.write_file("text.pdf", make_pdf({{.text = kScannedLine}, {.text = kTextLine}}));
    const auto dir = home_.path().string();
    EXPECT_EQ(sh("cd " + dir + " && mutool draw -r 300 -c gray -o scan.png text.pdf 1 && " +
                 "mutool convert -o scan.pdf scan.png && " +
                 "mutool merge -o mixed.pdf scan.pdf text.pdf 2"),
              0)
        << "mutool (Debian's mupdf-tools) is needed to make the scan";
    (void)text;
    return home_.path() / "mixed.pdf";
  }

  Result<Json> call(jobs::JobRunner& runner, std::string_view name, const nlohmann::json& args) {
    commands::CommandContext context = commands::for_call({.jobs = &runner});
    auto outcome = commands::dispatch(context, name, args);
    if (!*outcome) return fail(outcome->error());
    return (*outcome)->to_json();
  }

  // Whether the parse's diagnostics hold one with this code.
  static bool has(const Json& parsed, std::string_view code) {
    for (const auto& d : parsed["diagnostics"]) {
      if (d["code"] == code) return true;
    }
    return false;
  }

  TempHome home_;
};

TEST_F(Ocr, AScannedPageIsRecognisedInTheBackgroundAndBecomesItsOwnSection) {
  const auto pdf = mixed_pdf();
  auto document = library::register_document(home_.library(), "mixed.pdf", pdf.string(), 1000);
  ASSERT_TRUE(document) << document.error();
  const nlohmann::json args = {{"documentId", document->id}};

  jobs::JobRunner runner(jobs::all_job_kinds(), nullptr);
  auto first = call(runner, "parse_local_document", args);
  ASSERT_TRUE(first) << first.error();
  // Only the text page so far; the scanned one waits for its job.
  ASSERT_EQ((*first)["sections"].size(), 1u);
  EXPECT_EQ((*first)["sections"][0]["title"], "Page 2");
  EXPECT_TRUE(has(*first, "pages_scanned"));
  auto listed = call(runner, "list_jobs", nlohmann::json::object());
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0]["kind"], "ocr");
  EXPECT_EQ((*listed)[0]["total"], 1);

  runner.wait_idle();
  auto jobs = call(runner, "list_jobs", nlohmann::json::object());
  ASSERT_TRUE(jobs);
  EXPECT_EQ((*jobs)[0]["state"], "done") << (*jobs)[0].dump();

  auto second = call(runner, "parse_local_document", args);
  ASSERT_TRUE(second) << second.error();
  ASSERT_EQ((*second)["sections"].size(), 2u);
  EXPECT_EQ((*second)["sections"][0]["title"], "Page 1");
  EXPECT_NE((*second)["sections"][0]["text"].get<std::string>().find("Photosynthesis turns light"),
            std::string::npos)
      << (*second)["sections"][0]["text"];
  EXPECT_TRUE(has(*second, "pages_recognised"));
  EXPECT_FALSE(has(*second, "pages_scanned"));
  // The reader's search text: the recognised pages alone, by page.
  auto texts = call(runner, "get_recognised_page_texts", args);
  ASSERT_TRUE(texts) << texts.error();
  ASSERT_EQ(texts->size(), 1u) << texts->dump();
  EXPECT_EQ((*texts)[0]["page"], 1);
  EXPECT_NE((*texts)[0]["text"].get<std::string>().find(kScannedLine), std::string::npos);
  // Nothing left to recognise: no new job.
  auto after = call(runner, "list_jobs", nlohmann::json::object());
  EXPECT_EQ((*after)[0]["state"], "done");

  {
    // Closed before the hand-over below, which writes.
    auto db = library::open_library_database(home_.library());
    ASSERT_TRUE(db);
    auto page = library::load_recognised_page(*db, document->id, 1);
    ASSERT_TRUE(page && *page);
    EXPECT_GE((*page)->confidence, 70);
    EXPECT_EQ((*page)->dpi, 300);
    const auto words = nlohmann::json::parse((*page)->words_json);
    ASSERT_GE(words.size(), 6u);
    EXPECT_EQ(words[0][4], "Photosynthesis");
    auto meta = db->prepare("SELECT metadata FROM local_sections WHERE title = 'Page 1'");
    ASSERT_TRUE(meta && meta->step_row());
    EXPECT_NE(meta->text(0).find("\"recognised\":true"), std::string::npos);
  }

  // The page's own hand-over (text pages only) keeps the recognised page.
  auto handed =
      call(runner, "ingest_local_document_text",
           {{"documentId", document->id}, {"text", std::string("# Page 2\n\n") + kTextLine}});
  ASSERT_TRUE(handed) << handed.error();
  EXPECT_EQ((*handed)["sections"].size(), 2u);
}

TEST_F(Ocr, AnAllScannedPdfParsesWithoutTextInsteadOfFailing) {
  mixed_pdf();
  const auto scan = home_.path() / "scan.pdf";
  auto document = library::register_document(home_.library(), "scan.pdf", scan.string(), 1000);
  ASSERT_TRUE(document);
  // No runner: nothing is queued, and the parse still answers.
  commands::CommandContext context = commands::for_call({});
  auto parsed = commands::dispatch(context, "parse_local_document", {{"documentId", document->id}});
  ASSERT_TRUE(*parsed) << (*parsed).error();
  const Json json = (*parsed)->to_json();
  EXPECT_TRUE(json["sections"].empty());
  EXPECT_TRUE(has(json, "pages_scanned"));
}

TEST_F(Ocr, ALanguageWithoutItsDataNamesThePackageToInstall) {
  const auto tessdata = home_.path() / "tessdata";
  std::filesystem::create_directories(tessdata);
  std::ofstream(tessdata / "eng.traineddata") << "x";
  EXPECT_EQ(ingest::ocr_languages({}, tessdata).value(), "eng");
  EXPECT_EQ(ingest::ocr_languages({"chi_sim"}, tessdata).error(),
            "Text recognition in \"chi_sim\" needs its language data: install the "
            "tesseract-ocr-chi-sim package.");
  EXPECT_FALSE(ingest::ocr_languages({"../eng"}, tessdata));
}

// Umlauts and ß are where English data reads "o" for "ö" and "B" for "ß".
TEST_F(Ocr, AGermanScanIsReadWithGermanDataWhenTheInterfaceIsGerman) {
  // Latin-1 for the PDF's WinAnsi font: "Größere Bäume müssen über Straßen wachsen."
  home_.write_file("german.pdf", make_pdf({{.text = "Gr\xf6\xdf"
                                                    "ere B\xe4ume m\xfcssen \xfc"
                                                    "ber Stra\xdf"
                                                    "en wachsen."}}));
  const auto dir = home_.path().string();
  ASSERT_EQ(sh("cd " + dir + " && mutool draw -r 300 -c gray -o german.png german.pdf 1 && " +
               "mutool convert -O compress -o german-scan.pdf german.png"),
            0);
  auto document = library::register_document(home_.library(), "german-scan.pdf",
                                             (home_.path() / "german-scan.pdf").string(), 1000);
  ASSERT_TRUE(document) << document.error();

  jobs::JobRunner runner(jobs::all_job_kinds(), nullptr);
  ASSERT_TRUE(call(runner, "set_interface_language", {{"locale", "de"}}));
  auto languages = call(runner, "get_ocr_languages", nlohmann::json::object());
  ASSERT_TRUE(languages) << languages.error();
  EXPECT_EQ((*languages)["languages"], Json::array({"eng", "deu"}));
  EXPECT_EQ((*languages)["chosen"], false);

  ASSERT_TRUE(call(runner, "parse_local_document", {{"documentId", document->id}}));
  runner.wait_idle();
  auto db = library::open_library_database(home_.library());
  ASSERT_TRUE(db);
  auto page = library::load_recognised_page(*db, document->id, 1);
  ASSERT_TRUE(page && *page);
  for (const char* word : {"Größere", "Bäume", "müssen", "über", "Straßen"}) {
    EXPECT_NE((*page)->text.find(word), std::string::npos) << word << " in " << (*page)->text;
  }
}

TEST_F(Ocr, ACancelledPageEndsItsHelperAndStoresNothing) {
  mixed_pdf();
  const auto helper = ingest::find_extraction_helper();
  ASSERT_TRUE(helper);
  platform::CancelFlag cancel;
  cancel.cancel();
  const auto started = std::chrono::steady_clock::now();
  auto page = ingest::recognise_page(home_.path() / "scan.pdf", 1, {.program = *helper}, &cancel);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), "Text could not be recognised on page 1: cancelled.");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

// Scans as scanners write them, and a page image far larger than a page is
// usually scanned, each read by the helper as it would be in a job. The
// huge image (10,000 x 14,000 px) lies on a page of its size at 72 DPI,
// where even the lowest resolution the recogniser reads at would pass the
// pixel cap: refused, naming the page. The same image at 300 DPI, read at a
// lower resolution within the cap, takes Tesseract tens of seconds on a busy
// machine: bench/run-ocr-huge-page.sh.
TEST_F(Ocr, BilevelScansAreReadAndAHugePageImageIsRefusedWithAMessage) {
  home_.write_file("text.pdf", make_pdf({{.text = kScannedLine}}));
  const auto dir = home_.path().string();
  ASSERT_EQ(sh("cd " + dir + " && mutool draw -r 300 -c gray -o page.pgm text.pdf 1"), 0);
  const std::string script =
      (std::filesystem::path(ORVANE_SOURCE_DIR) / "tests/support/scan_pdf.py").string();
  const auto helper = ingest::find_extraction_helper();
  ASSERT_TRUE(helper);

  struct Case {
    const char* name;
    std::string args;  // scan_pdf.py's after PAGE.pgm OUT.pdf
    bool read;         // recognised at 300 DPI, else refused
  };
  const std::vector<Case> cases = {
      {"ccitt", "", true},
      {"jbig2", "", true},
      // 139 x 194 inches: at 72 DPI already 140 million pixels, where the
      // cap is 36 million.
      {"huge", "10000 14000 72", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    const std::string out = std::string(c.name) + ".pdf";
    ASSERT_EQ(sh("cd " + dir + " && python3 " + script + " " + c.name + " page.pgm " + out + " " +
                 c.args),
              0)
        << "ImageMagick (Debian's imagemagick) writes the Group 4 code";
    auto page = ingest::recognise_page(home_.path() / out, 1, {.program = *helper});
    if (!c.read) {
      ASSERT_FALSE(page);
      EXPECT_EQ(page.error(), "Page 1 is too large to recognise within the memory limit.");
      continue;
    }
    ASSERT_TRUE(page) << page.error();
    EXPECT_NE(page->text.find(kScannedLine), std::string::npos) << page->text;
    EXPECT_EQ(page->dpi, 300);
  }
}

}  // namespace
}  // namespace orvane::test_support
