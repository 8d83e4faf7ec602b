/*
 * Defines the "ocr" job kind and the list of job kinds handed to the runner. For a page unit,
 * pending keeps the requested pages not yet stored as recognised. run_unit reads the document's
 * path and the languages on a short-lived connection, has the helper program read the page with no
 * connection open, then stores the result on a fresh connection. finish parses the document again
 * so its text takes in the stored pages. all_job_kinds builds three kinds, giving the embedding
 * kind an HTTP client and a base URL taken from the endpoints.
 */
#include "jobs/ocr_job.h"

#include "ingest/extract/helper_run.h"
#include "ingest/import.h"
#include "ingest/ocr_language_choice.h"
#include "ingest/page_recognition.h"
#include "jobs/passage_embedding_job.h"
#include "jobs/passage_index_job.h"
#include "library/database.h"
#include "library/documents.h"
#include "library/recognised_pages.h"

namespace orvane::jobs {
namespace {

// The languages pages are read in, English included, in Tesseract's form.
Result<std::string> recognition_languages(library::Database& db) {
  // The learner's wanted languages are resolved against the installed language data folder; an
  // error from either step is passed up unchanged.
  auto wanted = ingest::wanted_ocr_languages(db);
  if (!wanted) return fail(wanted.error());
  return ingest::ocr_languages(*wanted, ingest::tessdata_folder());
}

class OcrJob final : public JobKind {
 public:
  // The helper is found once, here: the workers read it side by side.
  explicit OcrJob(std::optional<std::filesystem::path> helper)
      : helper_(helper ? std::move(helper) : ingest::find_extraction_helper()) {}

  std::string_view name() const override { return kOcrJob; }

  // Fails when the helper is missing or the languages cannot be resolved; the resolved language
  // string is not kept, only whether it could be made.
  Result<void> check(const JobTarget& target) override {
    if (!helper()) {
      return fail(
          "Text recognition is not available: the helper orvane-tutor-pdftext is missing from "
          "the installation.");
    }
    auto db = library::open_library_database(target.library);
    if (!db) return fail(db.error());
    auto languages = recognition_languages(*db);
    if (!languages) return fail(languages.error());
    return {};
  }

  // Keeps the requested pages in their given order, dropping those already stored as recognised
  // for this document; a page listed twice in units stays twice.
  Result<std::vector<std::uint32_t>> pending(const JobTarget& target,
                                             const std::vector<std::uint32_t>& units) override {
    auto db = library::open_library_database(target.library);
    if (!db) return fail(db.error());
    auto done = library::load_recognised_pages(*db, target.document_id);
    if (!done) return fail(done.error());
    std::vector<std::uint32_t> missing;
    for (const std::uint32_t page : units) {
      if (!done->contains(page)) missing.push_back(page);
    }
    return missing;
  }

  Result<bool> run_unit(const JobTarget& target, std::uint32_t page,
                        const platform::CancelFlag& cancel) override {
    std::filesystem::path path;
    std::string languages;
    {
      // The connection is dropped before the page is read: a page takes
      // seconds, and nothing must wait on this thread's connection meanwhile.
      auto db = library::open_library_database(target.library);
      if (!db) return fail(db.error());
      auto document = library::load_document(*db, target.document_id);
      // Any failure to load the document, its absence included, answers false instead of an error.
      if (!document) return false;
      path = document->path;
      auto resolved = recognition_languages(*db);
      if (!resolved) return fail(resolved.error());
      languages = std::move(*resolved);
    }
    // An error from reading the page fails the unit, and nothing is stored for that page.
    auto page_result = ingest::recognise_page(
        path, page, {.program = *helper(), .languages = std::move(languages)}, &cancel);
    if (!page_result) return fail(page_result.error());
    // The earlier connection was dropped, so a new one is opened just to store the page;
    // store_recognised_page's result is the unit's answer.
    auto db = library::open_library_database(target.library);
    if (!db) return fail(db.error());
    auto now = library::now_seconds();
    if (!now) return fail(now.error());
    return library::store_recognised_page(*db, target.document_id, page, *page_result, *now);
  }

  Result<void> finish(const JobTarget& target) override {
    // Parsing reads the whole document again, so its sections and passages take in every page
    // stored so far.
    auto parsed = ingest::guard_parse(
        [&] { return ingest::run_parse_pipeline(target.library, target.document_id); });
    // Pages recognised as blank leave a document without text: the pages
    // are done all the same.
    if (!parsed && parsed.error().code != errc::kDocumentNoText) return fail(parsed.error());
    return {};
  }

  std::string progress_text(std::uint32_t done, std::uint32_t total, bool resumed) const override {
    // Shows the page being worked on, one past the count done, capped at the total: 3 of 10 done
    // reads "page 4 of 10", and 10 of 10 reads "page 10 of 10".
    const std::uint32_t shown = std::min(done + 1, total);
    return std::string(resumed ? "Recognising text (resumed): page " : "Recognising text: page ") +
           std::to_string(shown) + " of " + std::to_string(total);
  }

 private:
  const std::optional<std::filesystem::path>& helper() const { return helper_; }

  std::optional<std::filesystem::path> helper_;
};

}  // namespace

std::unique_ptr<JobKind> make_ocr_job_kind(std::optional<std::filesystem::path> helper) {
  return std::make_unique<OcrJob>(std::move(helper));
}

std::vector<std::unique_ptr<JobKind>> all_job_kinds(platform::HttpClient* http,
                                                    const platform::ServiceEndpoints* endpoints) {
  // Without endpoints, or with no base for the embedding service, the base URL stays empty and the
  // embedding kind's check fails every job of that kind.
  retrieval::EmbeddingServer embeddings{.http = http, .base_url = {}};
  if (endpoints != nullptr) {
    embeddings.base_url = endpoints->base(retrieval::kEmbeddingService).value_or("");
  }
  // The kinds are handed to the runner in this order.
  std::vector<std::unique_ptr<JobKind>> kinds;
  kinds.push_back(make_ocr_job_kind());
  kinds.push_back(make_passage_index_job_kind());
  kinds.push_back(make_passage_embedding_job_kind(std::move(embeddings)));
  return kinds;
}

}  // namespace orvane::jobs
