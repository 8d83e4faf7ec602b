// A library from an older build prepared for search by the "passage_index"
// job: a document with neither the relevance index nor the lower-cased
// copies, and one indexed before the copies existed.
#include "jobs/passage_index_job.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "library/database.h"
#include "library/passage_folds.h"
#include "library/passage_index.h"
#include "library/passage_tokenizer.h"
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

// An index built by an older build through another content view (whole
// titles then) cannot be kept: FTS5 removes a passage's words by reading
// them again through the view. Opening the library makes the view anew and
// empties the index, and the job builds it again.
TEST(PassageIndexJob, BuildsAgainAnIndexMadeThroughAnOlderView) {
  TempHome home;
  const std::string title = "Breakwater " + std::string(250, 'x') + " zanzibar";
  LibraryRows rows(home.library());
  rows.document("old", "Old")
      .section("old-s", "old", title)
      .chunk("old-0", "old", "old-s", 0, "gulls circled");
  const std::string whole_titles =
      "CREATE VIEW local_passage_index_source AS "
      "SELECT c.rowid AS chunk_rowid, c.document_id AS document_id, "
      "char(31) || l.language || char(31) || c.text AS text, "
      "char(31) || l.language || char(31) || COALESCE(s.title, '') AS title "
      "FROM local_chunks c "
      "JOIN local_passage_index_documents l ON l.document_id = c.document_id "
      "LEFT JOIN local_sections s ON s.id = c.section_id";
  auto title_matches = [&](library::Database& db, std::string_view word) {
    auto stmt =
        db.prepare("SELECT COUNT(*) FROM local_passage_index WHERE local_passage_index MATCH ?1");
    EXPECT_TRUE(stmt);
    const std::string match = "title : " + library::any_term_expression({std::string(word)});
    auto row = stmt->bind(1, std::string_view(match)).step();
    EXPECT_TRUE(row && *row);
    return stmt->int64(0);
  };
  {
    auto db = library::open_library_database(home.library());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("DROP VIEW local_passage_index_source"));
    ASSERT_TRUE(db->exec(whole_titles));
    ASSERT_TRUE(library::index_document_passages(*db, "old"));
    ASSERT_EQ(title_matches(*db, "zanzibar"), 1);
  }

  auto db = library::open_library_database(home.library());
  ASSERT_TRUE(db);
  EXPECT_FALSE(*library::passage_index_ready(*db, std::nullopt));
  EXPECT_TRUE(library::check_passage_index(*db));
  EXPECT_EQ(title_matches(*db, "zanzibar"), 0);

  std::vector<std::unique_ptr<JobKind>> kinds;
  kinds.push_back(make_passage_index_job_kind());
  JobRunner runner(std::move(kinds), nullptr, 1);
  auto queued = queue_passage_indexing(runner, home.library());
  ASSERT_TRUE(queued) << queued.error();
  ASSERT_EQ(queued->size(), 1u);
  runner.wait_idle();
  EXPECT_TRUE(*library::passage_index_ready(*db, std::nullopt));
  auto checked = library::check_passage_index(*db);
  EXPECT_TRUE(checked) << (checked ? std::string() : checked.error().text());
  EXPECT_EQ(title_matches(*db, "breakwater"), 1);
  EXPECT_EQ(title_matches(*db, "zanzibar"), 0);
}

}  // namespace
}  // namespace orvane::jobs
