// Another process writing the library (a re-parse, an import) must not lock
// out commands that only read it, and the writes themselves must not hold the
// lock for long.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "library/database.h"
#include "support/library_rows.h"
#include "support/temp_home.h"

namespace orvane {
namespace {

using test_support::LibraryRows;
using test_support::TempHome;

TEST(LibraryLocking, ReadOnlyCommandsSucceedWhileAnotherConnectionHoldsTheWriteLock) {
  TempHome home;
  {
    LibraryRows rows(home.library());
    rows.document("local-1", "Algebra").section("section-local-1-0", "local-1", "Groups");
    rows.chunk("chunk-local-1-0", "local-1", "section-local-1-0", 0, "Identity in groups.");
  }
  // A writer in the middle of its transaction, as during a long re-parse: it
  // holds the reserved lock, which only one connection can have.
  auto writer = library::Database::open(library::database_path(home.library()));
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->exec(
      "BEGIN IMMEDIATE; DELETE FROM local_chunks WHERE document_id = 'local-1'; "
      "INSERT INTO local_settings (key, value, updated_at) VALUES ('writer', 'busy', 1)"));

  struct Case {
    std::string command, args;
  };
  const Case cases[] = {
      {"init_local_library", "{}"},
      {"list_local_documents", "{}"},
      {"search_local_chunks", R"({"query":"identity"})"},
      {"get_local_document_content", R"({"documentId":"local-1"})"},
      {"list_local_study_artifacts", "{}"},
      {"local_document_chat",
       R"({"documentId":"local-1","question":"identity?","provider":"local_retrieval"})"},
  };
  for (const auto& c : cases) {
    // A separate process, so SQLite's file locks are what is tested.
    const auto run = test_support::run_cli({"call", c.command, c.args});
    EXPECT_EQ(run.exit_code, 0) << c.command << ": " << run.err;
  }
  // The readers saw the last committed state, not the writer's.
  const auto search =
      test_support::run_cli({"call", "search_local_chunks", R"({"query":"identity"})"});
  EXPECT_NE(search.out.find("chunk-local-1-0"), std::string::npos) << search.out;
  ASSERT_TRUE(writer->exec("ROLLBACK"));
}

// SQLite's count of steps through full table scans for one statement,
// including the foreign-key actions it runs.
std::int64_t full_scan_steps(library::Database& db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &raw, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_step(raw), SQLITE_DONE) << sqlite3_errmsg(db.handle());
  const std::int64_t steps = sqlite3_stmt_status(raw, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0);
  sqlite3_finalize(raw);
  return steps;
}

TEST(LibraryLocking, DeletingSectionsDoesNotScanThePassagesOfTheLibrary) {
  TempHome home;
  auto db = library::open_library_database(home.library());
  ASSERT_TRUE(db) << db.error();
  // A document of 30 sections with a passage each, among 300 passages of
  // another document.
  ASSERT_TRUE(db->exec(R"sql(
    BEGIN;
    INSERT INTO local_documents (id, title, path, created_at, updated_at)
      VALUES ('local-big', 'Big', '/docs/big', 1, 1), ('local-other', 'Other', '/docs/other', 1, 1);
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 29)
      INSERT INTO local_sections (id, document_id, position, created_at, updated_at)
      SELECT 'section-local-big-' || i, 'local-big', i, 1, 1 FROM n;
    INSERT INTO local_chunks (id, document_id, section_id, position, text, created_at, updated_at)
      SELECT 'chunk-local-big-' || position, 'local-big', id, position, 'page text', 1, 1
      FROM local_sections;
    INSERT INTO local_sections (id, document_id, created_at, updated_at)
      VALUES ('section-local-other-0', 'local-other', 1, 1);
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 299)
      INSERT INTO local_chunks (id, document_id, section_id, position, text, created_at, updated_at)
      SELECT 'chunk-local-other-' || i, 'local-other', 'section-local-other-0', i, 'other', 1, 1
      FROM n;
    COMMIT;
  )sql"));
  struct Case {
    std::string name, sql;
  };
  // A re-parse deletes the document's sections (after its passages, but SQLite
  // still looks for passages of each deleted section); deleting a document
  // cascades to its sections.
  const Case cases[] = {
      {"re-parse", "DELETE FROM local_sections WHERE document_id = 'local-big'"},
      {"delete", "DELETE FROM local_documents WHERE id = 'local-other'"},
  };
  for (const auto& c : cases) {
    // Without an index on local_chunks.section_id, each deleted section's
    // ON DELETE SET NULL scanned every passage: 30 x 330 steps here.
    EXPECT_LT(full_scan_steps(*db, c.sql), 30) << c.name;
  }
  // The passages of the deleted sections lost their section, as the schema says.
  auto orphaned = db->prepare("SELECT count(*) FROM local_chunks WHERE section_id IS NULL");
  ASSERT_TRUE(orphaned && orphaned->step());
  EXPECT_EQ(orphaned->int64(0), 30);
}

}  // namespace
}  // namespace orvane
