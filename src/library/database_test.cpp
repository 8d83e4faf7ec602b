/*
 * Tests for the library database layer. They cover resolving the home directory from the
 * environment, opening with schema and version repair, foreign-key enforcement, failures on
 * unusable locations, record identifiers, conversion to whole seconds and rollback of
 * transactions. Most tests build a TempHome, whose path the resolver returns as the home
 * directory, and open the library in it with fresh connections.
 */
#include "library/database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "support/temp_home.h"

namespace orvane::library {
namespace {

using orvane::test_support::TempHome;

// The HOME-based default is checked before USERPROFILE is set. Both variables are then removed so
// the error path is reached, and the final check shows that a failed resolve leaves no directory
// behind.
TEST(LibraryDirectory, UsesUserProfileThenHome) {
  TempHome home;
  EXPECT_EQ(*resolve_library_directory(), home.path() / ".orvane-tutor");
  setenv("USERPROFILE", "/profile", 1);
  EXPECT_EQ(*resolve_library_directory(), std::filesystem::path("/profile/.orvane-tutor"));
  setenv("USERPROFILE", "/bad\xff", 1);  // not valid Unicode: falls back to HOME
  EXPECT_EQ(*resolve_library_directory(), home.path() / ".orvane-tutor");
  unsetenv("USERPROFILE");
  unsetenv("HOME");
  EXPECT_EQ(resolve_library_directory().error(), "Unable to resolve home directory");
  EXPECT_FALSE(std::filesystem::exists(home.library()));  // resolving creates nothing
}

// The block scope drops the first connection, so the second open is a fresh connection that finds
// the hand-edited "1" and restamps it. Writing "ai_model" twice checks that the upsert replaces
// the value rather than failing on the key.
TEST(LibraryDatabase, OpenStampsVersionEveryTime) {
  TempHome home;
  {
    auto db = open_library_database(home.library());
    ASSERT_TRUE(db) << db.error();
    ASSERT_TRUE(db->exec("UPDATE local_settings SET value = '1' WHERE key = 'schema_version'"));
  }
  auto db = open_library_database(home.library());
  ASSERT_TRUE(db);
  EXPECT_EQ(**read_setting(*db, "schema_version"), "3");
  EXPECT_EQ(*read_setting(*db, "ai_model"), std::nullopt);
  ASSERT_TRUE(write_setting(*db, "ai_model", "m1"));
  ASSERT_TRUE(write_setting(*db, "ai_model", "m2"));
  EXPECT_EQ(**read_setting(*db, "ai_model"), "m2");
}

// The cases run in order on one database and build on each other. "up to date again" passes only
// if the earlier opens left nothing missing, and the count of 3 shows that the dropped index and
// table were recreated.
TEST(LibraryDatabase, OpenWritesOnlyWhatIsMissingOrDifferent) {
  TempHome home;
  ASSERT_TRUE(open_library_database(home.library()));
  // PRAGMA data_version changes when another connection commits a change.
  auto watcher = Database::open(database_path(home.library()));
  ASSERT_TRUE(watcher);
  // This is read after the watcher's own edit, so only a commit made by the open under test moves
  // the value.
  auto data_version = [&] {
    auto stmt = watcher->prepare("PRAGMA data_version");
    EXPECT_TRUE(stmt && stmt->step().value_or(false));
    return stmt->int64(0);
  };
  auto count = [&](const std::string& sql) {
    auto stmt = watcher->prepare(sql);
    EXPECT_TRUE(stmt && stmt->step().value_or(false)) << sql;
    return stmt->int64(0);
  };
  struct Case {
    const char* name;
    std::string change;  // made by hand before the open
    bool writes;
  };
  // A deleted version row reads back as nullopt, which differs from "3" and so is rewritten. A
  // dropped index or table makes schema_complete false, so the schema batch runs again.
  const Case cases[] = {
      {"up to date", "", false},
      {"version changed by hand", "UPDATE local_settings SET value = '1'", true},
      {"version row gone", "DELETE FROM local_settings", true},
      {"index of a newer build missing", "DROP INDEX idx_local_chunks_section", true},
      {"table missing", "DROP TABLE local_notes", true},
      {"up to date again", "", false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(watcher->exec(c.change)) << c.name;
    const auto before = data_version();
    auto db = open_library_database(home.library());
    ASSERT_TRUE(db) << c.name << ": " << db.error();
    EXPECT_EQ(data_version() != before, c.writes) << c.name;
    EXPECT_EQ(**read_setting(*db, "schema_version"), "3") << c.name;
    EXPECT_EQ(count("SELECT count(*) FROM sqlite_schema WHERE name IN ("
                    "'idx_local_chunks_section', 'local_notes', 'local_chunks')"),
              3)
        << c.name;
  }
}

// This fails only because opening turns foreign_keys on, since no local_documents row has the id
// 'missing'.
TEST(LibraryDatabase, EnforcesForeignKeys) {
  TempHome home;
  auto db = open_library_database(home.library());
  ASSERT_TRUE(db);
  auto bad =
      db->exec("INSERT INTO local_document_state (document_id, updated_at) VALUES ('missing', 1)");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "FOREIGN KEY constraint failed");
}

// With mode 0500 the directory exists but cannot be written, so create_directories succeeds while
// opening the database fails. No database file is left behind.
TEST(LibraryDatabase, ReadOnlyDirectoryGivesComponentText) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
  TempHome home;
  std::filesystem::create_directories(home.library());
  chmod(home.library().c_str(), 0500);
  auto db = open_library_database(home.library());
  ASSERT_FALSE(db);
  EXPECT_FALSE(db.error().empty());
  EXPECT_FALSE(std::filesystem::exists(database_path(home.library())));
}

TEST(LibraryDatabase, UnwritableHomeGivesFileSystemText) {
  TempHome home;
  // A file where the library directory should be: creation fails for root too.
  home.write_file(".orvane-tutor", "not a directory");
  // create_directories meets the file in its way, and its error message is what is returned.
  auto db = open_library_database(home.library());
  ASSERT_FALSE(db);
  EXPECT_FALSE(db.error().empty());
}

// Both ids are made in the same process and millisecond, so only the trailing counter separates
// them. The pid lambda takes the text between the last two dashes: "local-1765000000123-4242-7"
// gives pid "4242" and counter 7.
TEST(RecordIds, SameMillisecondDiffersByOneInCounter) {
  auto first = std::optional(new_record_id("local", 1'765'000'000'123));
  auto second = std::optional(new_record_id("local", 1'765'000'000'123));
  auto counter = [](const std::string& id) { return std::stoull(id.substr(id.rfind('-') + 1)); };
  auto pid = [](const std::string& id) {
    const auto end = id.rfind('-');
    return id.substr(id.rfind('-', end - 1) + 1, end - id.rfind('-', end - 1) - 1);
  };
  EXPECT_EQ(counter(*second), counter(*first) + 1);
  EXPECT_EQ(pid(*first), std::to_string(getpid()));
  EXPECT_TRUE(first->starts_with("local-1765000000123-"));
}

// 1'765'000'000'999 ms becomes 1'765'000'000 s. The extra 999 ms is truncated, not rounded up.
TEST(RecordIds, TimesAreStoredInWholeSecondsAndNeverBefore1970) {
  EXPECT_EQ(whole_seconds(1'765'000'000'999), 1'765'000'000);
  EXPECT_EQ(whole_seconds(0), 0);
  EXPECT_EQ(whole_seconds(-1).error(), "System time is before 1970-01-01 00:00:00 UTC");
}

// write_setting succeeds inside the transaction, then the insert into a missing table fails. The
// setting then reads as absent, showing that the earlier write was rolled back too.
TEST(Transaction, FailingStatementRollsBackEverythingBefore) {
  TempHome home;
  auto db = open_library_database(home.library());
  ASSERT_TRUE(db);
  auto outcome = in_transaction(*db, [&]() -> Result<void> {
    if (auto a = write_setting(*db, "ai_provider", "openai"); !a) return a;
    return db->exec("INSERT INTO no_such_table VALUES (1)");
  });
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "no such table: no_such_table");
  EXPECT_EQ(*read_setting(*db, "ai_provider"), std::nullopt);
}

// defer_foreign_keys postpones the check to COMMIT, so the body itself succeeds and the error
// comes from COMMIT. The autocommit check shows that the follow-up ROLLBACK closed the
// transaction.
TEST(Transaction, FailingCommitRollsBack) {
  TempHome home;
  auto db = open_library_database(home.library());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("PRAGMA foreign_keys = ON; PRAGMA defer_foreign_keys = ON"));
  // A deferred foreign-key violation is only detected by COMMIT.
  auto outcome = in_transaction(*db, [&]() -> Result<void> {
    if (auto a = write_setting(*db, "ai_provider", "openai"); !a) return a;
    return db->exec(
        "INSERT INTO local_document_state (document_id, updated_at) VALUES ('missing', 1)");
  });
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "FOREIGN KEY constraint failed");
  EXPECT_TRUE(sqlite3_get_autocommit(db->handle()));
  EXPECT_EQ(*read_setting(*db, "ai_provider"), std::nullopt);
}

}  // namespace
}  // namespace orvane::library
