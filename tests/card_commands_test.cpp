// The card commands through the command table: argument decoding, error
// codes, the reply shapes the page reads, cards from a quiz's text, the
// export through the save dialog, and pairs from a document through the CLI.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "commands/table.h"
#include "platform/read_file.h"
#include "platform/scripted_dialogs.h"
#include "support/fixed_clock.h"
#include "support/library_rows.h"
#include "support/temp_home.h"

namespace orvane {
namespace {

using nlohmann::json;
using test_support::LibraryRows;
using test_support::TempHome;

using test_support::kReviewStartMs;

// CardCommandsTest dispatches card commands in-process through commands::dispatch. Each call gets
// fresh ScriptedDialogs with an optional save-dialog answer, and a clock that reads now_ms_, which
// starts at kReviewStartMs. run returns the reply's JSON or the error with its code, and ok
// expects success. The library in home_ persists across calls within a test. The tests cover
// review intervals and undo, refusal codes, cards built from quiz text and the TSV export. One CLI
// test checks that generated pairs are not stored.
class CardCommandsTest : public ::testing::Test {
 protected:
  // save_as answers the save dialog; nullopt means the learner cancelled. A new context is built
  // for each call.
  Result<commands::Json> run(std::string_view name, const json& args,
                             std::optional<std::filesystem::path> save_as = std::nullopt) {
    platform::ScriptedDialogs dialogs({}, std::move(save_as));
    // The clock lambda reads now_ms_ through this, so it sees the value current at each call.
    commands::CommandContext context =
        commands::for_call({.now = [this] { return now_ms_; }, .dialogs = &dialogs});
    auto outcome = commands::dispatch(context, name, args);
    if (!outcome) return fail("not a command");
    if (!*outcome) return fail(outcome->error());
    return (*outcome)->to_json();
  }

  commands::Json ok(std::string_view name, const json& args = json::object()) {
    auto result = run(name, args);
    EXPECT_TRUE(result) << name << ": " << result.error();
    // value_or returns an empty Json, so a failed call does not throw.
    return result.value_or(commands::Json());
  }

  std::int64_t now_ms_ = kReviewStartMs;
  TempHome home_;
};

TEST_F(CardCommandsTest, AReviewAnswersTheCardAndTheNextFourIntervals) {
  const auto card =
      ok("create_card",
         {{"front", "What is $x^2$?"}, {"back", "A square"}, {"sourceChunkIds", json::array()}});
  // A new card has no document and is due at its creation time in seconds (milliseconds / 1000).
  EXPECT_EQ(card["state"], "new");
  EXPECT_EQ(card["document_id"], nullptr);
  EXPECT_EQ(card["due_at"], kReviewStartMs / 1000);
  const std::string id = card["id"];

  const auto due = ok("due_cards", {{"limit", 10}});
  ASSERT_EQ(due.size(), 1u);
  // New: Again 1 min, Hard 5.5 min, Good 10 min, Easy 8 days.
  EXPECT_EQ(due[0]["next_intervals"], json::array({60, 330, 600, 8 * 86400}));

  // Rating 3 takes the third interval, Good: the card enters learning and is due 600 s later.
  const auto reviewed = ok("review_card", {{"cardId", id}, {"rating", 3}, {"answerMs", 4200}});
  EXPECT_EQ(reviewed["card"]["state"], "learning");
  EXPECT_EQ(reviewed["card"]["due_at"], kReviewStartMs / 1000 + 600);
  // last_review_at is also stored in seconds.
  EXPECT_EQ(reviewed["card"]["last_review_at"], kReviewStartMs / 1000);
  ASSERT_EQ(reviewed["next_intervals"].size(), 4u);
  EXPECT_EQ(reviewed["next_intervals"][2], 2 * 86400);  // Good at the last step graduates: 2 days

  // Undo restores the card exactly as create_card returned it.
  EXPECT_EQ(ok("undo_last_review"), card);
  const auto stats = ok("card_stats");
  // After undo the card counts as new, with no reviews today.
  EXPECT_EQ(stats["new_cards"], 1);
  EXPECT_EQ(stats["reviews_today"], 0);
}

TEST_F(CardCommandsTest, RefusalsCarryTheirCodes) {
  const std::string id =
      ok("create_card", {{"front", "F"}, {"back", "B"}, {"sourceChunkIds", json::array()}})["id"];
  struct Case {
    const char* command;
    json args;
    // in_text must appear in the error text. An empty in_text is always found, so that case checks
    // only the code.
    std::string_view code;  // empty: an argument error
    const char* in_text;
  };
  // Ratings 0 and 5 decode but fall outside 1..4. Ratings -1 and 2.5 and a missing answerMs fail
  // argument decoding instead, with an empty code and a message naming the field.
  const Case cases[] = {
      {"review_card",
       {{"cardId", id}, {"rating", 0}, {"answerMs", 1}},
       errc::kCardBadRating,
       "not 0"},
      {"review_card",
       {{"cardId", id}, {"rating", 5}, {"answerMs", 1}},
       errc::kCardBadRating,
       "not 5"},
      {"review_card", {{"cardId", id}, {"rating", -1}, {"answerMs", 1}}, "", "\"rating\""},
      {"review_card", {{"cardId", id}, {"rating", 2.5}, {"answerMs", 1}}, "", "\"rating\""},
      {"review_card", {{"cardId", id}, {"rating", 3}}, "", "\"answerMs\""},
      {"review_card",
       {{"cardId", "card-gone"}, {"rating", 3}, {"answerMs", 1}},
       errc::kCardUnknown,
       ""},
      {"create_card",
       {{"front", "  "}, {"back", "B"}, {"sourceChunkIds", json::array()}},
       errc::kCardEmptyFront,
       ""},
      {"update_card", {{"cardId", "card-gone"}, {"front", "F"}}, errc::kCardUnknown, ""},
      {"delete_card", {{"cardId", "card-gone"}}, errc::kCardUnknown, ""},
      {"list_cards", {{"state", "later"}}, errc::kCardUnknownState, "later"},
      {"undo_last_review", json::object(), errc::kCardNothingToUndo, ""},
      {"set_desired_retention", {{"percent", 99}}, errc::kCardBadRetention, "99%"},
  };
  for (const Case& c : cases) {
    auto refused = run(c.command, c.args);
    ASSERT_FALSE(refused) << c.command << " " << c.args.dump();
    // An empty expected code marks an argument error.
    EXPECT_EQ(refused.error().code, c.code)
        << c.command << " " << c.args.dump() << ": " << refused.error();
    EXPECT_NE(refused.error().find(c.in_text), std::string::npos) << refused.error();
  }
}

TEST_F(CardCommandsTest, AQuizBecomesCardsEachWithItsPassage) {
  // One document with one section and two chunks, ordered 0 and 1.
  LibraryRows(home_.library())
      .document("doc-1", "Biology")
      .section("s1", "doc-1", "Cells")
      .chunk("c1", "doc-1", "s1", 0, "Cells are the unit of life.")
      .chunk("c2", "doc-1", "s1", 1, "Mitosis divides a cell.");
  // Two question-answer pairs whose answers are the chunk texts, a header line and a question with
  // no answer.
  const std::string quiz =
      "Local extractive quiz:\n\nQ1: What is the key idea in Cells?\nAnswer: Cells are the unit "
      "of life.\n\nQ2: What is the key idea in Cells?\nAnswer: Mitosis divides a cell.\n\n"
      "Q3: A question left without its answer\n";
  const auto made = ok("create_cards_from_text",
                       {{"text", quiz}, {"documentId", "doc-1"}, {"sourceChunkIds", {"c1", "c2"}}});
  // Only the two complete pairs become cards.
  ASSERT_EQ(made["cards"].size(), 2u);
  EXPECT_EQ(made["cards"][0]["back"], "Cells are the unit of life.");
  // Each card keeps just the passage its answer came from, out of the two ids given, and takes its
  // source text and section title from that passage.
  EXPECT_EQ(made["cards"][0]["source_chunk_ids"], json::array({"c1"}));
  EXPECT_EQ(made["cards"][1]["source_text"], "Mitosis divides a cell.");
  EXPECT_EQ(made["cards"][1]["source_section_title"], "Cells");
  // Lines that are not part of a complete pair come back in unparsed, with blank lines dropped.
  EXPECT_EQ(made["unparsed"],
            json::array({"Local extractive quiz:", "Q3: A question left without its answer"}));
  EXPECT_EQ(ok("list_cards", {{"documentId", "doc-1"}}).size(), 2u);
}

TEST_F(CardCommandsTest, ExportWritesTheChosenFileAndNeedsCards) {
  LibraryRows(home_.library()).document("doc-1", "Cell Biology");
  const auto target = home_.path() / "cards.txt";
  // With no cards the export fails before writing anything.
  auto empty = run("export_cards_tsv", json::object(), target);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "No cards to export.");
  EXPECT_FALSE(std::filesystem::exists(target));

  // A newline in the front and a tab in the back test the TSV escaping.
  ok("create_card", {{"front", "Line one\nline two"},
                     {"back", "a\tb"},
                     {"documentId", "doc-1"},
                     {"sourceChunkIds", json::array()}});
  auto written = run("export_cards_tsv", json::object(), target);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, target.string());
  EXPECT_EQ(
      *platform::read_file(target),
      "#separator:tab\n#html:true\n#tags column:3\nLine one<br>line two\ta b\tCell_Biology\n");
  // A cancelled dialog refuses the export.
  auto cancelled = run("export_cards_tsv", json::object(), std::nullopt);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "No export file selected");
}

// Without a service the pairs are the local quiz's, each with the passage it
// was written from; nothing is stored until the learner keeps them.
TEST(CardPairsCli, LocalPairsFollowTheirPassages) {
  TempHome home;
  const auto notes = home.write_file("notes.md",
                                     "# Cells\n\nCells are the unit of life.\n\n# Mitosis\n\n"
                                     "Mitosis divides one cell into two.\n");
  auto opened = test_support::run_cli({"call", "open_local_document", "--pick", notes.string()});
  ASSERT_EQ(opened.exit_code, 0) << opened.err;
  const std::string id = json::parse(opened.out)["library_record"]["id"];
  const std::string by_id = json{{"documentId", id}}.dump();
  // The document must be parsed before pairs can be drawn from its passages.
  ASSERT_EQ(test_support::run_cli({"call", "parse_local_document", by_id}).exit_code, 0);
  auto pairs = test_support::run_cli(
      {"call", "generate_card_pairs", json{{"documentId", id}, {"count", 2}}.dump()});
  ASSERT_EQ(pairs.exit_code, 0) << pairs.err;
  const json reply = json::parse(pairs.out);
  // With no --service given, the local_retrieval provider answers.
  EXPECT_EQ(reply["provider"], "local_retrieval");
  EXPECT_EQ(reply["pairs_follow_sources"], true);
  ASSERT_EQ(reply["pairs"].size(), 2u);
  EXPECT_EQ(reply["unparsed"], json::array());
  // Each pair follows a passage, so at least two source ids come back.
  EXPECT_GE(reply["source_chunk_ids"].size(), 2u);
  auto listed = test_support::run_cli({"call", "list_cards"});
  // The card list is still empty: generating pairs stored nothing.
  EXPECT_EQ(listed.out, "[]\n");
}

}  // namespace
}  // namespace orvane
