#include "retrieval/relevance_ranking.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "library/content.h"
#include "library/database.h"
#include "library/documents.h"
#include "library/passage_index.h"
#include "library/passage_tokenizer.h"
#include "retrieval/passages.h"
#include "support/library_rows.h"
#include "support/stored_document.h"
#include "support/temp_home.h"

namespace orvane::retrieval {
namespace {

using orvane::test_support::LibraryRows;
using orvane::test_support::TempHome;

using orvane::test_support::store_document;

std::vector<std::string> relevance_ids(const Result<std::vector<ChunkCitation>>& found) {
  std::vector<std::string> out;
  if (!found) return {"error: " + found.error()};
  for (const auto& passage : *found) out.push_back(passage.chunk_id);
  return out;
}

class RelevanceRanking : public ::testing::Test {
 protected:
  void SetUp() override {
    store_document(home_.library(), "de", "Bauen",
                   {{"Holz",
                     {"Das Haus wurde im Jahr 1900 aus Holz gebaut.",
                      "Die Dächer der alten Häuser sind mit Ziegeln gedeckt.",
                      "Der Garten liegt hinter dem Gebäude."}}});
    store_document(
        home_.library(), "zh", "数据",
        {{"存储",
          {"我们使用数据库存储学生的信息。", "老师每天早上检查作业。", "图书馆里有很多书。"}}});
    store_document(home_.library(), "en", "Engines",
                   {{"Fuel",
                     {"The engine burns fuel to move the pistons.",
                      "Engineers installed a new cooling system last year.",
                      "Tyres wear out faster on rough roads."}},
                    {"Maintenance schedule", {"Check everything twice a year."}}});
  }

  Result<std::vector<ChunkCitation>> search(std::string_view query,
                                            std::optional<std::string> document = {}) {
    return rank_passages(home_.library(), document, query, std::nullopt,
                         PassageRanking::kRelevance);
  }

  TempHome home_;
};

TEST_F(RelevanceRanking, FindsPassagesByInflectedAndSegmentedWords) {
  struct Case {
    std::string_view name;
    std::string_view query;
    std::string first;
  };
  const Case cases[] = {
      // Neither "Dach" nor "Haus" appears as written: plural and umlaut.
      {"german inflected", "Welches Dach hat das alte Haus?", "de-1"},
      {"german umlaut plural to singular", "Häuser aus Holz", "de-0"},
      // Written without spaces in both; ICU's dictionary finds the words.
      {"chinese segmented", "数据库", "zh-0"},
      {"chinese question", "老师什么时候检查作业", "zh-1"},
      {"english inflected", "Who installs cooling systems?", "en-1"},
      {"english stop words dropped", "what is the engine burning", "en-0"},
      // The section title is indexed with its passages.
      {"section title", "maintenance", "en-3"},
  };
  for (const Case& c : cases) {
    const auto found = relevance_ids(search(c.query));
    ASSERT_FALSE(found.empty()) << c.name;
    EXPECT_EQ(found.front(), c.first) << c.name;
  }
}

TEST_F(RelevanceRanking, OrdersLikeTheClassicRankingAndKeepsItsRecords) {
  // The same text in two documents ties; title "A" goes before title "B",
  // then position decides.
  store_document(home_.library(), "b", "B", {{"", {"ferrous oxide", "ferrous oxide"}}});
  store_document(home_.library(), "a", "A", {{"", {"ferrous oxide"}}});
  auto found = search("ferrous");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(relevance_ids(found), (std::vector<std::string>{"a-0", "b-0", "b-1"}));
  EXPECT_EQ((*found)[0].score, (*found)[2].score);
  EXPECT_GT((*found)[0].score, 0);
  EXPECT_EQ((*found)[0].document_title, "A");
  EXPECT_EQ((*found)[0].section_id, "a-s0");
  EXPECT_EQ((*found)[0].text, "ferrous oxide");

  // Scores descend; the limit is clamped as the classic ranking's is.
  auto engines = rank_passages(home_.library(), std::nullopt, "engine fuel pistons year", 2,
                               PassageRanking::kRelevance);
  ASSERT_TRUE(engines);
  ASSERT_EQ(engines->size(), 2u);
  EXPECT_GT((*engines)[0].score, (*engines)[1].score);
  EXPECT_EQ(relevance_ids(rank_passages(home_.library(), std::nullopt, "ferrous", 0,
                                        PassageRanking::kRelevance)),
            (std::vector<std::string>{"a-0"}));
  // One document only.
  EXPECT_EQ(relevance_ids(search("ferrous", "b")), (std::vector<std::string>{"b-0", "b-1"}));
}

TEST_F(RelevanceRanking, NoWordsFindNothingAndLongQueriesAreRefused) {
  for (std::string_view query : {"", "   ", "?!", "— …"}) {
    auto found = search(query);
    ASSERT_TRUE(found) << query;
    EXPECT_TRUE(found->empty()) << query;
  }
  EXPECT_TRUE(search("quantum chromodynamics")->empty());
  const std::string huge(kMaxQueryBytes + 1, 'a');
  EXPECT_EQ(search(huge).error(), kQueryTooLarge);
}

TEST_F(RelevanceRanking, KeywordChoiceAndUnindexedDocumentsUseTheClassicRanking) {
  // A document written without the index (as a library from before it).
  LibraryRows rows(home_.library());
  rows.document("old", "Old").chunk("old-0", "old", std::nullopt, 0, "engine engine engine");
  const auto classic = search_passages(home_.library(), std::nullopt, "engine", std::nullopt);
  ASSERT_TRUE(classic);
  EXPECT_EQ(search("engine"), classic);
  // The indexed documents alone are ready.
  auto in_english = search("engine", std::string("en"));
  ASSERT_TRUE(in_english);
  EXPECT_NE(*in_english, *search_passages(home_.library(), std::string("en"), "engine", {}));

  // The learner's choice, and the default.
  EXPECT_EQ(*load_passage_ranking(home_.library()), PassageRanking::kRelevance);
  ASSERT_TRUE(save_passage_ranking(home_.library(), PassageRanking::kKeyword));
  EXPECT_EQ(*load_passage_ranking(home_.library()), PassageRanking::kKeyword);
  EXPECT_EQ(rank_passages(home_.library(), std::string("en"), "engine", {}),
            search_passages(home_.library(), std::string("en"), "engine", {}));
}

TEST_F(RelevanceRanking, IndexFollowsEveryWriteAndEqualsARebuild) {
  auto db = library::open_library_database(home_.library());
  ASSERT_TRUE(db);
  auto check = [&](std::string_view when) {
    auto checked = library::check_passage_index(*db);
    EXPECT_TRUE(checked) << when << ": " << (checked ? std::string() : checked.error().text());
  };
  check("after storing");
  // Parsed again with other text: the old words are gone.
  store_document(home_.library(), "x", "X", {{"", {"zeppelin hangar"}}});
  ASSERT_TRUE(library::replace_document_content(
      *db, "x", std::vector<library::LocalSection>{},
      std::vector<library::LocalChunk>{{"x-new", "x", std::nullopt, 0, "submarine dock", 1}}));
  check("after replacing");
  EXPECT_TRUE(search("zeppelin")->empty());
  EXPECT_EQ(relevance_ids(search("submarine")), (std::vector<std::string>{"x-new"}));
  // Titled sections, a passage without one, passages handed over out of
  // their order: what the index holds is what the passages show, and a
  // section's title finds its passages. Of an overlong title (one line of a
  // generated file taken for a heading) only the first 256 characters are
  // indexed.
  store_document(home_.library(), "y", "Y", {{"", {"placeholder"}}});
  const std::string overlong = "Breakwater " + std::string(250, 'x') + " zanzibar";
  ASSERT_TRUE(library::replace_document_content(
      *db, "y",
      std::vector<library::LocalSection>{
          {"y-s1", "y", "Harbour cranes", "markdown_heading", 0, "", "{}"},
          {"y-s2", "y", "Lighthouse keepers", "markdown_heading", 1, "", "{}"},
          {"y-s3", "y", overlong, "markdown_heading", 2, "", "{}"}},
      std::vector<library::LocalChunk>{
          {"y-2", "y", std::string("y-s2"), 2, "keepers trimmed the lamp", 1},
          {"y-0", "y", std::string("y-s1"), 0, "cranes lifted containers", 1},
          {"y-1", "y", std::nullopt, 1, "tugboats waited offshore", 1},
          {"y-3", "y", std::string("y-s3"), 3, "gulls circled", 1}}));
  check("after passages in another order, with and without sections");
  EXPECT_EQ(relevance_ids(search("lighthouse")), (std::vector<std::string>{"y-2"}));
  EXPECT_EQ(relevance_ids(search("tugboats")), (std::vector<std::string>{"y-1"}));
  EXPECT_EQ(relevance_ids(search("breakwater")), (std::vector<std::string>{"y-3"}));
  EXPECT_TRUE(search("zanzibar")->empty());
  ASSERT_TRUE(library::delete_document(home_.library(), "de"));
  check("after deleting");
  EXPECT_TRUE(search("Häuser")->empty());

  const auto before = search("engine fuel 数据库 submarine");
  ASSERT_TRUE(library::rebuild_passage_index(*db));
  check("after rebuilding");
  EXPECT_EQ(search("engine fuel 数据库 submarine"), before);
}

TEST_F(RelevanceRanking, LanguageFromMetadataWins) {
  // German words, but the document says it is English: stemmed as English,
  // so the German plural no longer finds the singular.
  store_document(home_.library(), "m", "M", {{"", {"Die Bücher liegen im Regal."}}},
                 R"({"language":"en-GB"})");
  auto db = library::open_library_database(home_.library());
  auto languages = library::indexed_languages(*db, std::string("m"));
  ASSERT_TRUE(languages);
  EXPECT_EQ(*languages, (std::vector<std::string>{"en"}));
}

// Many passages match and only the best few are kept: the rows the query
// skips without scoring must never change the list. The reference scores
// every matching row with bm25() and orders them all; copies of the same
// passage in two documents make ties at the cut.
TEST(RelevanceRankingCut, KeepsWhatScoringEveryRowKeeps) {
  TempHome home;
  const std::vector<std::string> words = {"river", "bridge", "stone", "mill", "water", "road"};
  std::mt19937 random(3);
  std::vector<test_support::StoredSection> sections(4);
  for (std::size_t s = 0; s < sections.size(); ++s) {
    sections[s].title = s % 2 == 0 ? "River crossings" : "Roads";
    for (int p = 0; p < 60; ++p) {
      std::string text;
      const int length = 3 + static_cast<int>(random() % 40);
      for (int i = 0; i < length; ++i) {
        text += random() % 5 == 0 ? words[random() % words.size()]
                                  : "filler" + std::to_string(random() % 80);
        text += ' ';
      }
      sections[s].passages.push_back(text);
    }
  }
  // English by their metadata: the question's words are then cut in English
  // alone, as the reference below cuts them.
  store_document(home.library(), "one", "Atlas", sections, R"({"language":"en"})");
  store_document(home.library(), "two", "Atlas", sections, R"({"language":"en"})");

  auto db = library::open_library_database(home.library());
  ASSERT_TRUE(db);
  for (const std::string_view query :
       {"river", "bridge stone", "water mill road", "river bridge stone mill water road"}) {
    for (const std::uint64_t limit : {1, 3, 8, 20}) {
      for (const std::optional<std::string>& document :
           {std::optional<std::string>(), std::optional<std::string>("two")}) {
        const auto terms = relevance_terms(query, {"en"});
        auto all = db->prepare(
            "SELECT c.id, MAX(1, CAST(round(-bm25(local_passage_index, 1.0, 2.0) * 1000) AS "
            "INTEGER)), d.title, c.position, c.document_id "
            "FROM local_passage_index JOIN local_chunks c ON c.rowid = local_passage_index.rowid "
            "JOIN local_documents d ON d.id = c.document_id "
            "WHERE local_passage_index MATCH ?1 AND (?2 IS NULL OR c.document_id = ?2)");
        ASSERT_TRUE(all);
        all->bind(1, std::string_view(library::any_term_expression(terms))).bind(2, document);
        struct Row {
          std::string id;
          std::int64_t score;
          std::string title;
          std::int64_t position;
          std::string document;
        };
        std::vector<Row> rows;
        for (auto more = all->step(); more && *more; more = all->step()) {
          rows.push_back({all->text(0), all->int64(1), all->text(2), all->int64(3), all->text(4)});
        }
        ASSERT_GT(rows.size(), limit * 2) << query;
        std::ranges::sort(rows, [](const Row& a, const Row& b) {
          return std::tie(b.score, a.title, a.position, a.document) <
                 std::tie(a.score, b.title, b.position, b.document);
        });
        std::vector<std::pair<std::string, std::int64_t>> expected;
        for (std::size_t i = 0; i < limit; ++i) expected.emplace_back(rows[i].id, rows[i].score);

        auto found = search_relevant_passages(*db, document, query, limit);
        ASSERT_TRUE(found && *found) << query;
        std::vector<std::pair<std::string, std::int64_t>> got;
        for (const ChunkCitation& passage : **found)
          got.emplace_back(passage.chunk_id, passage.score);
        EXPECT_EQ(got, expected) << query << " limit " << limit;
      }
    }
  }
}

}  // namespace
}  // namespace orvane::retrieval
