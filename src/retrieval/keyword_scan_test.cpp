// The keyword-count ranking from the stored lower-cased copies against the
// same ranking lower-casing each passage at search time (what a library
// without the copies gets): every result must be identical, field by field,
// for the texts where lower-casing is hard and on a library large enough to
// be scanned by several workers.
#include "retrieval/keyword_scan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "library/content.h"
#include "library/database.h"
#include "library/documents.h"
#include "library/passage_folds.h"
#include "retrieval/passages.h"
#include "support/stored_document.h"
#include "support/temp_home.h"

namespace orvane::retrieval {
namespace {

using test_support::TempHome;

// A document written as a parse writes it: passages, relevance index and
// lower-cased copies in one transaction.
void store(const std::filesystem::path& library, const std::string& id, const std::string& title,
           const std::vector<std::string>& texts) {
  test_support::store_document(library, id, title, {{"", texts}});
}

class KeywordScan : public ::testing::Test {
 protected:
  Result<std::vector<ChunkCitation>> search(std::string_view query,
                                            const std::optional<std::string>& document = {},
                                            std::uint64_t limit = 20) {
    return search_passages(home_.library(), document, query, limit);
  }

  bool folded() {
    auto db = library::open_library_database(home_.library());
    return db && *library::passage_folds_ready(*db, std::nullopt);
  }

  // What a library from before the copies looks like to a search: no
  // document listed, so each passage is lower-cased as it is read.
  void forget_copies() {
    auto db = library::open_library_database(home_.library());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("DELETE FROM local_passage_fold_documents"));
    ASSERT_FALSE(folded());
  }

  // Every query's results from the copies, then from the passages, equal.
  void expect_same_results(const std::vector<std::string>& queries,
                           const std::vector<std::optional<std::string>>& scopes) {
    ASSERT_TRUE(folded());
    std::vector<std::vector<ChunkCitation>> from_copies;
    for (const auto& scope : scopes) {
      for (const auto& query : queries) {
        auto found = search(query, scope);
        ASSERT_TRUE(found) << found.error();
        from_copies.push_back(*found);
      }
    }
    forget_copies();
    std::size_t at = 0;
    for (const auto& scope : scopes) {
      for (const auto& query : queries) {
        auto found = search(query, scope);
        ASSERT_TRUE(found) << found.error();
        EXPECT_EQ(from_copies[at++], *found)
            << "query \"" << query << "\" in " << scope.value_or("the library");
      }
    }
  }

  TempHome home_;
};

TEST_F(KeywordScan, CopiesRankExactlyAsLowerCasingAtSearchTime) {
  // Titles sort opposite to ids, two documents share a title, and the same
  // passage stands in several of them, so every tie-break is used.
  const std::vector<std::string> texts = {
      "STRAẞE und Straße, GROẞ und groß",    // ẞ lower-cases to the shorter ß
      "İstanbul İSTANBUL istanbul",          // İ to i + a combining dot: longer
      "ΟΔΟΣ οδός, Σοφία ΣΟΦΙΑ",              // final sigma by context
      "Привет, МИР! привет",                 // Cyrillic
      "数据库系统 数据 数据库",              // no case at all
      "aaaaa aaaa",                          // a term that overlaps itself
      "É é e E ÉCOLE école",                 // single non-ASCII letters
      "the cell and the Cell and the CELL",  // repeated terms
      "ǅemal ǆ Ǆ ﬁnance",                    // a titlecase digraph, a ligature
      "plain ascii text about nothing in particular",
  };
  store(home_.library(), "doc-a", "Zeta", texts);
  store(home_.library(), "doc-b", "Alpha", texts);
  store(home_.library(), "doc-c", "Alpha", {texts[0], texts[1], texts[5]});
  store(home_.library(), "doc-d", "Mu", {"nothing to find here"});

  const std::vector<std::string> queries = {
      "straße", "STRAẞE", "ẞ", "groß GROSS", "istanbul", "İstanbul", "οδος ΟΔΟΣ", "σοφια",
      "привет мир", "数据", "数据库", "aaa", "aa", "é", "école ÉCOLE", "cell cell", "the cell",
      "ﬁnance", "ǆ", "Ǆemal",
      // More distinct terms than are searched one by one: counted in one pass.
      "straße istanbul οδος привет 数据 aaa école cell the and ǆ ascii", "absent words only"};
  // At least one result for every query but the last, or the table tests
  // nothing.
  for (std::size_t i = 0; i + 1 < queries.size(); ++i) {
    auto found = search(queries[i]);
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->empty()) << queries[i];
  }
  // "aaa" occurs once in "aaaaa" (occurrences do not overlap) and once in
  // "aaaa": 10 x 2 + its 3 bytes.
  EXPECT_EQ(search("aaa")->front().score, 23);
  expect_same_results(queries, {std::nullopt, std::string("doc-a"), std::string("doc-c")});
}

TEST_F(KeywordScan, ALargeLibraryIsScannedInSlicesAndMergedInOrder) {
  // 60,000 short passages (3 MB) in twelve documents: scanned by several
  // workers where there are several cores.
  // Counts repeat, so most scores tie and the order across slices rests on
  // the tie-breaks; documents d and d + 3 are the same book under the same
  // title, so equal passages at equal positions are told apart by the
  // document id alone.
  const std::vector<std::string> words = {"river", "Delta", "SILT", "flood", "Ödland", "bank"};
  auto passage = [&](int p, int d, int count) {
    std::string text;
    for (int w = 0; w < count; ++w) text += words[(p * (w + 1) + d % 3) % words.size()] + " ";
    return text;
  };
  for (int d = 0; d < 12; ++d) {
    std::vector<std::string> texts;
    for (int p = 0; p < 5'000; ++p) texts.push_back(passage(p, d, 8));
    store(home_.library(), "doc-" + std::to_string(d), "Shelf " + std::to_string(2 - d % 3), texts);
  }
  expect_same_results({"river", "delta silt", "ödland ÖDLAND bank", "flood river delta silt bank"},
                      {std::nullopt, std::string("doc-4")});
}

TEST_F(KeywordScan, CopiesFollowEveryWrite) {
  store(home_.library(), "x", "X", {"zeppelin hangar", "zeppelin field"});
  store(home_.library(), "y", "Y", {"zeppelin"});
  auto files = [&] {
    std::size_t count = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(home_.library() / "passage-cache")) {
      count += entry.path().extension() == ".fold";
    }
    return count;
  };
  EXPECT_EQ(files(), 2u);

  // Parsed again with other text: the old words are gone.
  auto db = library::open_library_database(home_.library());
  ASSERT_TRUE(db);
  ASSERT_TRUE(library::replace_document_content(
      *db, "x", {},
      std::vector<library::LocalChunk>{{"x-new", "x", std::nullopt, 0, "Submarine", 1}}));
  EXPECT_TRUE(folded());
  EXPECT_EQ(search("zeppelin")->size(), 1u);
  ASSERT_EQ(search("submarine")->size(), 1u);
  EXPECT_EQ(search("submarine")->front().chunk_id, "x-new");

  ASSERT_TRUE(library::delete_document(home_.library(), "y"));
  EXPECT_TRUE(search("zeppelin")->empty());
  EXPECT_TRUE(folded());
  // The replaced and the deleted copies stay a minute (another process may
  // be about to list a file that young), then go.
  EXPECT_EQ(files(), 3u);
  for (const auto& entry : std::filesystem::directory_iterator(home_.library() / "passage-cache")) {
    std::filesystem::last_write_time(
        entry.path(), std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));
  }
  library::remove_unlisted_fold_files(*db);
  EXPECT_EQ(files(), 1u);
  EXPECT_TRUE(folded());
}

// The copies are a cache: a file removed or cut short costs speed, never a
// result. Searches read the passages until the job writes the copy again.
TEST_F(KeywordScan, AMissingOrCutCopyFallsBackToThePassages) {
  store(home_.library(), "a", "A", {"Kiwi kiwi", "apple"});
  store(home_.library(), "b", "B", {"KIWI pear"});
  const auto before = search("kiwi");
  ASSERT_TRUE(before);
  ASSERT_EQ(before->size(), 2u);
  std::vector<std::filesystem::path> copies;
  for (const auto& entry : std::filesystem::directory_iterator(home_.library() / "passage-cache")) {
    copies.push_back(entry.path());
  }
  ASSERT_EQ(copies.size(), 2u);

  std::filesystem::resize_file(copies[0], std::filesystem::file_size(copies[0]) - 3);
  EXPECT_FALSE(folded());
  EXPECT_EQ(search("kiwi"), before);
  std::filesystem::remove(copies[1]);
  EXPECT_EQ(search("kiwi"), before);

  auto db = library::open_library_database(home_.library());
  ASSERT_TRUE(db);
  auto missing = library::documents_missing_folds(*db);
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, (std::vector<std::string>{"a", "b"}));
}

// Nowhere to write the copy (here a file where the folder goes): the
// document is stored all the same, unlisted, and searched from its passages.
TEST_F(KeywordScan, ACopyThatCannotBeWrittenLeavesTheDocumentUnlisted) {
  store(home_.library(), "a", "A", {"Kiwi kiwi"});
  std::filesystem::remove_all(home_.library() / "passage-cache");
  std::ofstream(home_.library() / "passage-cache") << "not a folder";
  store(home_.library(), "b", "B", {"KIWI pear"});
  EXPECT_FALSE(folded());
  auto found = search("kiwi");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->size(), 2u);
}

}  // namespace
}  // namespace orvane::retrieval
