/*
 * Tests the artifact store against a fresh temporary library for each test. The cases cover kind
 * normalisation, what save writes and answers, listing filters and order, update and delete on
 * known and unknown ids, damaged passage lists, exact round-tripping of large and odd text, and
 * the JSON shape of the record. The fixture wraps save and list so a failure is reported at the
 * call and the test goes on with an empty value. It can also rewrite stored times directly, so
 * ordering checks do not depend on the clock.
 */
#include "library/artifacts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/database.h"
#include "support/fixed_clock.h"
#include "support/library_rows.h"
#include "support/temp_home.h"

namespace orvane::library {
namespace {

using orvane::test_support::kNow;

using orvane::test_support::LibraryRows;
using orvane::test_support::TempHome;

class ArtifactsTest : public ::testing::Test {
 protected:
  // On failure it answers a default artifact, so later expectations fail visibly instead of the
  // test reading an empty result.
  LocalStudyArtifact save(const std::optional<std::string>& document_id, std::string_view kind,
                          std::string_view title, std::string_view body = "Body",
                          const std::vector<std::string>& ids = {}) {
    auto saved = save_artifact(home_.library(), document_id, kind, title, body, ids, kNow);
    EXPECT_TRUE(saved) << saved.error();
    return saved ? *saved : LocalStudyArtifact{};
  }

  // Both filters default to absent, so list() answers every artifact in the library.
  std::vector<LocalStudyArtifact> list(const std::optional<std::string>& document_id = {},
                                       const std::optional<std::string>& kind = {}) {
    auto listed = list_artifacts(home_.library(), document_id, kind);
    EXPECT_TRUE(listed) << listed.error();
    return listed ? *listed : std::vector<LocalStudyArtifact>{};
  }

  std::vector<std::string> titles(const std::vector<LocalStudyArtifact>& artifacts) {
    std::vector<std::string> out;
    for (const auto& a : artifacts) out.push_back(a.title);
    return out;
  }

  // Puts an artifact's times in the past so that ordering does not depend on
  // two saves falling into different seconds.
  void set_times(const std::string& id, std::int64_t created, std::int64_t updated) {
    auto db = open_library_database(home_.library());
    ASSERT_TRUE(db);
    // Both columns are written straight into the table. update_artifact would also stamp
    // updated_at with the given clock, so it cannot plant these times.
    auto stmt = db->prepare(
        "UPDATE local_study_artifacts SET created_at = ?1, updated_at = ?2 WHERE id = ?3");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->bind(1, created).bind(2, updated).bind(3, std::string_view(id)).run());
  }

  TempHome home_;
};

TEST(NormalizeArtifactKind, TrimsUnicodeWhiteSpaceAndLowerCasesAscii) {
  struct Case {
    std::string given;
    std::string expected;
  };
  // Trimming removes Unicode white space but lower-casing touches only ASCII, and the match must
  // be exact. So a near-miss such as "notes" or "summ ary" falls back to note.
  const Case cases[] = {
      {"note", "note"},
      {" Summary ", "summary"},
      {"QUIZ", "quiz"},
      {"\u3000Translation\u2003\n", "translation"},  // ideographic and em space
      {"\u0085flashcard\u00a0", "flashcard"},        // next line, no-break space
      {"ExPlAnAtIoN", "explanation"},
      {"chat", "chat"},
      {"essay", "note"},
      {"", "note"},
      {" \t ", "note"},
      {"chat\u200b", "note"},  // zero-width space is not white space
      {"ｑｕｉｚ", "note"},    // full-width letters are not ASCII
      {"summ ary", "note"},
      {"notes", "note"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_artifact_kind(c.given), c.expected) << ::testing::PrintToString(c.given);
  }
}

TEST_F(ArtifactsTest, SaveNormalisesKindAndTitleAndKeepsTheRest) {
  // Only d1 exists, so every case uses d1 or no document. Any other id would fail on the foreign
  // key instead.
  LibraryRows(home_.library()).document("d1", "Doc");
  struct Case {
    std::string name;
    std::optional<std::string> document_id;
    std::string kind, title, body;
    std::vector<std::string> ids;
    std::string expected_kind, expected_title;  // "{now}" stands for the creation time
  };
  const Case cases[] = {
      {"kind trimmed and lower-cased",
       "d1",
       "  Summary ",
       "Chapter 1",
       "S",
       {"c2", "c1"},
       "summary",
       "Chapter 1"},
      {"unknown kind is a note", std::nullopt, "essay", "E", "B", {}, "note", "E"},
      {"title trimmed", "d1", "quiz", " \u2003 Title  \n", "B", {}, "quiz", "Title"},
      {"blank title becomes kind and time", std::nullopt, "", " \t", "B", {}, "note", "note {now}"},
      {"blank title uses the normalised kind", "d1", " QUIZ", "", "B", {}, "quiz", "quiz {now}"},
      {"body not trimmed", "d1", "chat", "T", "\n  indented\n\n", {}, "chat", "T"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto saved = save(c.document_id, c.kind, c.title, c.body, c.ids);
    EXPECT_TRUE(saved.id.starts_with("artifact-")) << saved.id;
    EXPECT_EQ(saved.document_id, c.document_id);
    EXPECT_EQ(saved.kind, c.expected_kind);
    std::string expected_title = c.expected_title;
    // The placeholder is replaced with the stored creation seconds. For example, "note {now}" with
    // created_at 1700000000 becomes "note 1700000000".
    if (auto at = expected_title.find("{now}"); at != std::string::npos) {
      expected_title.replace(at, 5, std::to_string(saved.created_at));
    }
    EXPECT_EQ(saved.title, expected_title);
    EXPECT_EQ(saved.body, c.body);
    EXPECT_EQ(saved.source_chunk_ids, c.ids);
    // What the save answers is what a later read finds.
    auto db = open_library_database(home_.library());
    ASSERT_TRUE(db);
    EXPECT_EQ(load_artifact(*db, saved.id).value(), saved);
  }
}

TEST_F(ArtifactsTest, SaveForAMissingDocumentFailsWithTheForeignKeyText) {
  // The empty string counts as a present id, so it is checked against the documents and fails like
  // an unknown one. Neither attempt leaves a row, as the empty list afterwards shows.
  for (const std::string document_id : {"no-such-document", ""}) {
    auto saved = save_artifact(home_.library(), document_id, "note", "T", "B", {}, kNow);
    ASSERT_FALSE(saved) << ::testing::PrintToString(document_id);
    EXPECT_EQ(saved.error(), "FOREIGN KEY constraint failed");
  }
  EXPECT_TRUE(list().empty());
}

TEST_F(ArtifactsTest, ListFiltersByDocumentAndKind) {
  LibraryRows(home_.library()).document("d1", "One").document("d2", "Two");
  const auto quiz = save("d1", "quiz", "d1 quiz");
  const auto note = save("d1", "note", "d1 note");
  const auto other = save("d2", "summary", "d2 summary");
  // The kind "essay" is stored as "note", which is why this artifact appears under the note filter
  // below.
  const auto loose = save(std::nullopt, "essay", "loose note");
  // The times are spaced 100 s apart, so newest first is loose, d2 summary, d1 note, d1 quiz,
  // however quickly the four saves ran.
  set_times(quiz.id, 100, 100);
  set_times(note.id, 200, 200);
  set_times(other.id, 300, 300);
  set_times(loose.id, 400, 400);

  struct Case {
    std::string name;
    std::optional<std::string> document_id, kind;
    std::vector<std::string> expected;
  };
  // A kind made only of ASCII or ideographic spaces counts as absent. "essay" is normalised to
  // "note" and matches both stored notes. An id with no rows, such as d3, simply lists nothing.
  const Case cases[] = {
      {"everything, newest first", {}, {}, {"loose note", "d2 summary", "d1 note", "d1 quiz"}},
      {"empty kind filters nothing", {}, "", {"loose note", "d2 summary", "d1 note", "d1 quiz"}},
      {"blank kind filters nothing",
       {},
       " \u3000",
       {"loose note", "d2 summary", "d1 note", "d1 quiz"}},
      {"one document", "d1", {}, {"d1 note", "d1 quiz"}},
      {"kind normalised before filtering", {}, " QUIZ ", {"d1 quiz"}},
      {"unknown kind lists the notes", {}, "essay", {"loose note", "d1 note"}},
      {"document and kind", "d1", "note", {"d1 note"}},
      {"document without artifacts", "d3", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(titles(list(c.document_id, c.kind)), c.expected) << c.name;
  }
}

TEST_F(ArtifactsTest, UpdateChangesKindTitleBodyAndMovesToTheTop) {
  LibraryRows(home_.library()).document("d1", "Doc");
  const auto old = save("d1", "note", "Old", "old body", {"c1", "c2"});
  const auto recent = save("d1", "note", "Recent");
  set_times(old.id, 100, 100);
  set_times(recent.id, 200, 200);
  // The planted times are 100 and 200, so Recent leads before the update.
  ASSERT_EQ(titles(list()), (std::vector<std::string>{"Recent", "Old"}));

  // The update stamps updated_at from kNow. The order checked below needs that to be later than
  // both planted times, which moves the edited artifact ahead of Recent.
  auto updated =
      update_artifact(home_.library(), old.id, " Flashcard", "  New title ", " new\n", kNow);
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(updated->kind, "flashcard");
  EXPECT_EQ(updated->title, "New title");
  EXPECT_EQ(updated->body, " new\n");
  // Identity, document, passages and creation time never change.
  EXPECT_EQ(updated->id, old.id);
  EXPECT_EQ(updated->document_id, "d1");
  EXPECT_EQ(updated->source_chunk_ids, (std::vector<std::string>{"c1", "c2"}));
  EXPECT_EQ(updated->created_at, 100);
  EXPECT_EQ(titles(list()), (std::vector<std::string>{"New title", "Recent"}));

  // An update keeps a blank title blank; only a save fills it in.
  auto blank = update_artifact(home_.library(), recent.id, "essay", " ", "b", kNow);
  ASSERT_TRUE(blank) << blank.error();
  EXPECT_EQ(blank->title, "");
  // "essay" normalises to note on update just as it does on save.
  EXPECT_EQ(blank->kind, "note");
}

TEST_F(ArtifactsTest, UpdateOfAnUnknownIdFailsAndDeleteOfOneSucceeds) {
  const auto kept = save(std::nullopt, "note", "Kept");
  // The UPDATE itself matches nothing; the failure comes from reading the row back.
  auto updated = update_artifact(home_.library(), "artifact-missing", "note", "T", "B", kNow);
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error(), "Query returned no rows");

  // Deleting a missing id reports success and removes nothing, as the remaining count of one
  // shows.
  EXPECT_TRUE(delete_artifact(home_.library(), "artifact-missing"));
  EXPECT_EQ(list().size(), 1u);
  EXPECT_TRUE(delete_artifact(home_.library(), kept.id));
  EXPECT_TRUE(list().empty());
}

TEST_F(ArtifactsTest, DamagedPassageListsReadAsEmpty) {
  const auto artifact = save(std::nullopt, "note", "T", "B", {"c1"});
  // None of these values is a JSON array of strings: plain text, an object, an array holding a
  // number, a bare string, and empty text. Each must read as no passages rather than fail the
  // listing.
  for (const std::string stored : {"not json", "{\"a\":1}", "[\"c1\", 2]", "\"c1\"", ""}) {
    auto db = open_library_database(home_.library());
    ASSERT_TRUE(db);
    // There is no WHERE clause, but the table holds only the one artifact, so this rewrites just
    // its row.
    auto stmt = db->prepare("UPDATE local_study_artifacts SET source_chunk_ids_json = ?1");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->bind(1, std::string_view(stored)).run());
    const auto listed = list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].source_chunk_ids.empty()) << stored;
  }
}

// Large and unusual input is stored and read back byte for byte.
TEST_F(ArtifactsTest, LargeAndOddInputIsKeptExactly) {
  LibraryRows(home_.library()).document("d1", "Doc");
  std::string body;
  // More than six megabytes with CRLF endings, markup, quotes and multi-byte UTF-8 checks that
  // nothing is escaped, normalised or cut short.
  while (body.size() < 6'000'000) {
    body += "Line with $x^2$, **bold**, <b>tags</b>, 'quotes' \"and\" ünïcödé 🎓\r\n";
  }
  // The explicit length keeps the embedded NUL byte, which a plain C-string constructor would
  // drop. This checks that the body is stored by its length, not up to the first NUL.
  body += std::string("NUL\0inside", 10);
  std::vector<std::string> ids;
  for (int i = 0; i < 5000; ++i) ids.push_back("chunk-d1-" + std::to_string(i));
  // A comma inside an id and an empty id check that the JSON list keeps each boundary. A
  // comma-joined format would split the first and lose the second.
  ids.push_back("id, with comma");
  ids.push_back("");
  const std::string title = "<script>alert('x')</script> **T** [l](javascript:x) & co";

  // The line separator and medium mathematical space around the kind are trimmed like any other
  // white space.
  const auto saved = save("d1", "\u2028Quiz\u205f", title, body, ids);
  EXPECT_EQ(saved.kind, "quiz");
  const auto listed = list("d1");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].title, title);
  // Comparing with == inside EXPECT_TRUE means a mismatch prints only the size, not six megabytes
  // of text.
  EXPECT_TRUE(listed[0].body == body) << "body changed; size " << listed[0].body.size();
  EXPECT_EQ(listed[0].source_chunk_ids, ids);
}

TEST(LocalStudyArtifactJson, FieldsInOrderWithNullDocument) {
  // The aggregate order matches the fields tuple: id, document id, kind, title, body, passage ids,
  // created_at.
  const LocalStudyArtifact artifact{"artifact-1-2-3", std::nullopt, "quiz", "T", "B", {"c1"}, 42};
  // Keys come out in the order of the fields tuple, and an absent document id is written as null
  // rather than left out.
  EXPECT_EQ(to_json(artifact).dump(),
            R"({"id":"artifact-1-2-3","document_id":null,"kind":"quiz","title":"T","body":"B",)"
            R"("source_chunk_ids":["c1"],"created_at":42})");
  LocalStudyArtifact attached = artifact;
  attached.document_id = "d1";
  EXPECT_EQ(to_json(attached)["document_id"], "d1");
}

}  // namespace
}  // namespace orvane::library
