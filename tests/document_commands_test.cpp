// Document commands through the command table, against a real library.
#include <gtest/gtest.h>

#include "support/library_fixture.h"

namespace orvane::test_support {
namespace {

// All helpers such as add, ok, exec and count come from LibraryTest.
class DocumentCommands : public LibraryTest {};

// Keeps list order, so comparing the result also checks the listing order.
std::vector<std::string> ids_of(const Json& list) {
  std::vector<std::string> ids;
  for (const auto& document : list) ids.push_back(document["id"].get<std::string>());
  return ids;
}

// Opening an already registered file again must return the same record. It keeps its id, "chunked"
// status, creation time, tags and favourite, and its chunk count stays at 1 instead of doubling,
// while the document moves to the top of the list.
TEST_F(DocumentCommands, RegisteringAgainKeepsStateAndMovesTheDocumentUp) {
  const auto a = add("a.txt", "alpha text");
  const auto b = add("b.txt", "beta text");
  ok("parse_local_document", by_id(a));
  const Json state = ok("update_local_document_state",
                        {{"documentId", a}, {"tags", {"exam"}}, {"favorite", true}});
  // Fixed update times (a 100, b 200) make b list first before the reopening, instead of leaving
  // the order to two near-equal clock readings.
  exec("UPDATE local_documents SET updated_at = 100 WHERE id = '" + a + "'");
  exec("UPDATE local_documents SET updated_at = 200 WHERE id = '" + b + "'");
  ASSERT_EQ(ids_of(ok("list_local_documents")), (std::vector<std::string>{b, a}));

  // Opening a.txt again by its path, with no JSON arguments.
  const Json again = ok("open_local_document", nlohmann::json::object(), {home_.path() / "a.txt"});
  const Json& record = again["library_record"];
  EXPECT_EQ(record["id"], a);
  EXPECT_EQ(record["status"], "chunked");
  EXPECT_EQ(record["created_at"], state["created_at"]);
  EXPECT_EQ(record["tags"], Json::array({"exam"}));
  EXPECT_EQ(record["favorite"], true);
  EXPECT_EQ(count("SELECT COUNT(*) FROM local_chunks WHERE document_id = '" + a + "'"), 1);
  EXPECT_EQ(ids_of(ok("list_local_documents")), (std::vector<std::string>{a, b}));
}

// The expected order traces as newest (update 600), then opened, which ranks by its opening time
// 500 rather than its update time 100. Then come tie and older, both at update 400, with tie first
// because its creation time 40 is newer than 20.
TEST_F(DocumentCommands, ListsByOpeningTimeThenUpdateTimeThenNewestCreation) {
  const auto opened = add("opened.txt", "x");
  const auto older = add("older.txt", "x");
  const auto newest = add("newest.txt", "x");
  const auto tie = add("tie.txt", "x");
  exec("UPDATE local_documents SET updated_at = 100, created_at = 10 WHERE id = '" + opened + "'");
  exec("INSERT INTO local_document_state (document_id, last_opened_at, updated_at) VALUES ('" +
       opened + "', 500, 500)");
  exec("UPDATE local_documents SET updated_at = 400, created_at = 20 WHERE id = '" + older + "'");
  exec("UPDATE local_documents SET updated_at = 600, created_at = 30 WHERE id = '" + newest + "'");
  exec("UPDATE local_documents SET updated_at = 400, created_at = 40 WHERE id = '" + tie + "'");
  // A state row without an opening time (tags only) counts as never opened.
  ok("update_local_document_state",
     {{"documentId", older}, {"tags", Json::array()}, {"favorite", false}});
  // The state command may change older's update time, so it is set back to 400. Only the creation
  // time then separates it from tie.txt.
  exec("UPDATE local_documents SET updated_at = 400 WHERE id = '" + older + "'");

  // A fresh allow set as the reader scope shows that listing exposes every listed path to the
  // reader.
  platform::AllowSet fresh;
  auto listed = run("list_local_documents", nlohmann::json::object(), {}, &fresh);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(ids_of(*listed), (std::vector<std::string>{newest, opened, tie, older}));
  for (const auto& document : *listed) {
    EXPECT_TRUE(fresh.contains(document["path"].get<std::string>()));
    EXPECT_EQ(document.size(), 8u);
  }
}

// One refused path fails the whole listing with the exposure error; no partial list is returned.
TEST_F(DocumentCommands, ListFailsOnTheFirstPathTheReaderRefuses) {
  add("a.txt", "x");
  RefusingScope refusing({(home_.path() / "a.txt").string()});
  auto listed = run("list_local_documents", nlohmann::json::object(), {}, &refusing);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(),
            "Unable to expose the selected document to the reader: path is outside the allowed "
            "scope");
}

// Traced: " Exam, biology" splits at the comma into "Exam" and "biology", which are trimmed and
// lower-cased. The separate "exam" merges as a duplicate and "" is dropped. The stored result is
// sorted: ["biology","exam"].
TEST_F(DocumentCommands, StoresNormalisedTags) {
  const auto id = add("a.txt", "x");
  const Json document =
      ok("update_local_document_state",
         {{"documentId", id}, {"tags", {" Exam, biology", "exam", ""}}, {"favorite", false}});
  EXPECT_EQ(document["tags"], Json::array({"biology", "exam"}));
  auto database = db();
  auto stmt = database.prepare("SELECT tags_json FROM local_document_state");
  ASSERT_TRUE(stmt->step_row());
  EXPECT_EQ(stmt->text(0), R"(["biology","exam"])");
  stmt->reset();  // ends the read so the next command can write

  ok("update_local_document_state",
     {{"documentId", id}, {"tags", Json::array()}, {"favorite", false}});
  // Resetting the same prepared statement reads the row again. An empty tag list is stored as
  // "[]", not as NULL.
  stmt->reset();
  ASSERT_TRUE(stmt->step_row());
  EXPECT_EQ(stmt->text(0), "[]");
}

// Marking a document opened also adds its path to the reader scope. Toggling the favourite three
// times must keep that opening time and the tags, with "Bio" always stored as "bio".
TEST_F(DocumentCommands, FavouriteTogglingKeepsOpeningTimeAndTags) {
  const auto id = add("a.txt", "x");
  const Json opened = ok("mark_local_document_opened", by_id(id));
  ASSERT_TRUE(opened["last_opened_at"].is_number());
  EXPECT_TRUE(scope_.contains((home_.path() / "a.txt").string()));
  for (const bool favorite : {true, false, true}) {
    const Json document = ok("update_local_document_state",
                             {{"documentId", id}, {"tags", {"Bio"}}, {"favorite", favorite}});
    EXPECT_EQ(document["favorite"], favorite);
    EXPECT_EQ(document["tags"], Json::array({"bio"}));
    EXPECT_EQ(document["last_opened_at"], opened["last_opened_at"]);
  }
  // A second opening keeps the tags and the last favourite value, true.
  const Json reopened = ok("mark_local_document_opened", by_id(id));
  EXPECT_EQ(reopened["tags"], Json::array({"bio"}));
  EXPECT_EQ(reopened["favorite"], true);
}

// Only the stored favourite value 1 reads as true, so 2 and 0 read false. Tags must be a JSON
// array of strings: an object, a mixed array such as ["a",1], or text that is not JSON all read as
// an empty list. A mixed array does not keep its strings.
TEST_F(DocumentCommands, ReadsUnusualStoredStateSafely) {
  const auto id = add("a.txt", "x");
  const struct {
    std::string favorite;
    std::string tags_json;
    Json tags;
    bool reads_favorite;
  } cases[] = {
      {"2", R"(["a"])", Json::array({"a"}), false},
      {"1", R"({"a":1})", Json::array(), true},
      {"1", R"(["a",1])", Json::array(), true},
      {"0", "not json", Json::array(), false},
  };
  // One bare state row, which each case then overwrites in place.
  exec("INSERT INTO local_document_state (document_id, updated_at) VALUES ('" + id + "', 1)");
  for (const auto& c : cases) {
    exec("UPDATE local_document_state SET favorite = " + c.favorite + ", tags_json = '" +
         c.tags_json + "'");
    const Json listed = ok("list_local_documents")[0];
    EXPECT_EQ(listed["favorite"], c.reads_favorite) << c.favorite;
    EXPECT_EQ(listed["tags"], c.tags) << c.tags_json;
  }
}

// Chunks, sections, notes and study artifacts of the deleted document all go. The other document
// keeps exactly one row in each table, so deletion is limited to the given id.
TEST_F(DocumentCommands, DeleteRemovesEverythingOfTheDocumentOnce) {
  const auto id = add("a.md", "# One\n\nalpha\n\n# Two\n\nbeta");
  const auto kept = add("b.md", "gamma");
  ok("parse_local_document", by_id(id));
  ok("parse_local_document", by_id(kept));
  ok("mark_local_document_opened", by_id(id));
  for (const auto& doc : {id, kept}) {
    exec(
        "INSERT INTO local_study_artifacts (id, document_id, kind, title, created_at, updated_at) "
        "VALUES ('artifact-" +
        doc + "', '" + doc + "', 'summary', 'S', 1, 1)");
    exec("INSERT INTO local_notes (id, document_id, title, created_at, updated_at) VALUES ('note-" +
         doc + "', '" + doc + "', 'N', 1, 1)");
  }

  EXPECT_EQ(ok("delete_local_document", by_id(id)), "Document removed from the local library.");
  for (const char* table :
       {"local_chunks", "local_sections", "local_notes", "local_study_artifacts"}) {
    EXPECT_EQ(
        count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE document_id = '" + id + "'"),
        0)
        << table;
    EXPECT_EQ(
        count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE document_id = '" + kept + "'"),
        1)
        << table;
  }
  // The only state row came from marking id opened, so none remain.
  EXPECT_EQ(count("SELECT COUNT(*) FROM local_document_state"), 0);
  EXPECT_EQ(ids_of(ok("list_local_documents")), std::vector<std::string>{kept});
  EXPECT_TRUE(std::filesystem::exists(home_.path() / "a.md"));  // the learner's file stays

  // Deleting twice is not silent: the second call reports the document as not found.
  EXPECT_EQ(error("delete_local_document", by_id(id)), "Document not found in the local library.");
}

// For an unknown id, mark and update surface the database's foreign key error, and delete reports
// not found. No state row is written, and the one real document is untouched.
TEST_F(DocumentCommands, UnknownIdsFailWithoutWritingAnything) {
  add("a.txt", "x");
  EXPECT_EQ(error("mark_local_document_opened", by_id("local-nope")),
            "FOREIGN KEY constraint failed");
  EXPECT_EQ(error("update_local_document_state",
                  {{"documentId", "local-nope"}, {"tags", {"a"}}, {"favorite", true}}),
            "FOREIGN KEY constraint failed");
  EXPECT_EQ(error("delete_local_document", by_id("local-nope")),
            "Document not found in the local library.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM local_document_state"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM local_documents"), 1);
}

// The opening time is stored before the reader refuses the path. So the command fails with the
// exposure error, yet one row with a non-null last_opened_at remains.
TEST_F(DocumentCommands, MarkOpenedKeepsTheTimeWhenTheReaderRefuses) {
  const auto id = add("a.txt", "x");
  RefusingScope refusing({(home_.path() / "a.txt").string()});
  auto outcome = run("mark_local_document_opened", by_id(id), {}, &refusing);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(
      outcome.error().starts_with("Unable to expose the selected document to the reader: "));
  EXPECT_EQ(count("SELECT COUNT(*) FROM local_document_state WHERE last_opened_at IS NOT NULL"), 1);
}

}  // namespace
}  // namespace orvane::test_support
