// A library from an older build prepared for search by the "passage_index"
// job: a document with neither the relevance index nor the lower-cased
// copies, and one indexed before the copies existed.
#include "jobs/passage_index_job.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "library/database.h"
#include "library/passage_folds.h"
#include "library/passage_index.h"
#include "retrieval/passages.h"
#include "support/library_rows.h"
#include "support/temp_home.h"

namespace orvane::jobs {
namespace {

using test_support::LibraryRows;
using test_support::TempHome;

TEST(PassageIndexJob, GivesAnOlderLibraryWhatItLacks) {
  TempHome home;
  LibraryRows rows(home.library());
  rows.document("bare", "Bare").chunk("bare-0", "bare", std::nullopt, 0, "Ölpreis STRAẞE");
  rows.document("indexed", "Indexed").chunk("indexed-0", "indexed", std::nullopt, 0, "straße");
  rows.document("empty", "Empty");
  {
    auto db = library::open_library_database(home.library());
    ASSERT_TRUE(db);
    ASSERT_TRUE(library::index_document_passages(*db, "indexed"));
  }
  const auto classic = retrieval::search_passages(home.library(), std::nullopt, "straße", {});
  ASSERT_TRUE(classic);
  ASSERT_EQ(classic->size(), 2u);

  // Runs the job for what the library lacks; the documents it queued.
  auto prepare = [&] {
    std::vector<std::unique_ptr<JobKind>> kinds;
    kinds.push_back(make_passage_index_job_kind());
    JobRunner runner(std::move(kinds), nullptr, 1);
    auto queued = queue_passage_indexing(runner, home.library());
    EXPECT_TRUE(queued) << queued.error();
    std::vector<std::string> documents;
    for (const auto& job : *queued) documents.push_back(job.document_id);
    runner.wait_idle();
    return documents;
  };
  auto prepared = [&] {
    auto db = library::open_library_database(home.library());
    if (!db) return false;
    auto checked = library::check_passage_index(*db);
    EXPECT_TRUE(checked) << (checked ? std::string() : checked.error());
    return checked && *library::passage_index_ready(*db, std::nullopt) &&
           *library::passage_folds_ready(*db, std::nullopt);
  };
  EXPECT_EQ(prepare(), (std::vector<std::string>{"bare", "indexed"}));
  EXPECT_TRUE(prepared());
  EXPECT_EQ(retrieval::search_passages(home.library(), std::nullopt, "straße", {}), classic);

  // A copy lost from the cache folder is written again.
  for (const auto& entry :
       std::filesystem::directory_iterator(home.library() / library::kFoldFolderName)) {
    if (entry.path().filename().string().starts_with("1-")) std::filesystem::remove(entry.path());
  }
  EXPECT_FALSE(prepared());
  EXPECT_EQ(prepare(), (std::vector<std::string>{"bare"}));
  EXPECT_TRUE(prepared());
  EXPECT_EQ(retrieval::search_passages(home.library(), std::nullopt, "straße", {}), classic);
}

}  // namespace
}  // namespace orvane::jobs
