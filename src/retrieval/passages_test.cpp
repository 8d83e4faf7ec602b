/*
 * Covers passage selection against small libraries built with LibraryRows in a temporary home. The
 * tests check search ranking and its tiebreaks, limit clamping, the document filter, queries
 * without terms, and the query size limit. They also check document_passages order, errors from an
 * unusable directory, and pick_representative's sampling, fallbacks and count clamping on
 * in-memory passages.
 */
#include "retrieval/passages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/library_rows.h"
#include "support/temp_home.h"

namespace orvane::retrieval {
namespace {

using orvane::test_support::LibraryRows;
using orvane::test_support::TempHome;

// Ranking results are compared by chunk id alone, which keeps the expectations short.
std::vector<std::string> ids(const std::vector<ChunkCitation>& passages) {
  std::vector<std::string> out;
  for (const auto& p : passages) out.push_back(p.chunk_id);
  return out;
}

// Builds an in-memory passage of document "d" without a section; the chunk id follows its
// position.
ChunkCitation passage(std::int64_t position, std::string text) {
  return ChunkCitation{.chunk_id = "chunk-d-" + std::to_string(position),
                       .document_id = "d",
                       .document_title = "D",
                       .section_id = std::nullopt,
                       .section_title = "",
                       .chunk_position = position,
                       .score = 1,
                       .text = std::move(text)};
}

// Pads the topic to at least 300 bytes. These are ASCII, so the trimmed text passes the
// 260-character substantive threshold.
std::string substantive(std::string_view topic) {
  std::string text(topic);
  while (text.size() < 300) text += " and more words about the subject";
  return text;
}

// Five chunks over two documents: one with no section, one that matches nothing, and one in a
// second document.
class SearchPassages : public ::testing::Test {
 protected:
  void SetUp() override {
    LibraryRows rows(home_.library());
    // Document ids sort opposite to their titles, so title order is visible.
    rows.document("doc-1", "B book").document("doc-2", "A book");
    rows.section("section-doc-1-0", "doc-1", "Intro");
    rows.chunk("chunk-doc-1-0", "doc-1", "section-doc-1-0", 0, "neural basics");
    rows.chunk("chunk-doc-1-1", "doc-1", std::nullopt, 1, "Neural NEURAL");
    rows.chunk("chunk-doc-1-2", "doc-1", "section-doc-1-0", 2, "nothing here");
    rows.chunk("chunk-doc-1-3", "doc-1", "section-doc-1-0", 3, "neural again");
    rows.chunk("chunk-doc-2-0", "doc-2", std::nullopt, 0, "a neural start");
  }
  TempHome home_;
};

// Where scores tie, "A book" (doc-2) comes before "B book" (doc-1) even though doc-1 sorts first
// by id, and doc-1's passages then follow by position.
TEST_F(SearchPassages, RanksByScoreThenTitleThenPosition) {
  auto found = search_passages(home_.library(), std::nullopt, "neural", std::nullopt);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(ids(*found), (std::vector<std::string>{"chunk-doc-1-1", "chunk-doc-2-0",
                                                   "chunk-doc-1-0", "chunk-doc-1-3"}));
  EXPECT_EQ((*found)[0].score, 26);
  EXPECT_EQ((*found)[1].score, 16);
  // A passage without a section: null id, empty title.
  EXPECT_EQ((*found)[0].section_id, std::nullopt);
  EXPECT_EQ((*found)[0].section_title, "");
  EXPECT_EQ((*found)[2].section_id, "section-doc-1-0");
  EXPECT_EQ((*found)[2].section_title, "Intro");
  EXPECT_EQ((*found)[2].document_title, "B book");
  EXPECT_EQ((*found)[2].text, "neural basics");
}

TEST_F(SearchPassages, LimitsAreClamped) {
  struct Case {
    std::optional<std::uint64_t> limit;
    std::size_t count;
  };
  // Four chunks match "neural". A limit of 0 becomes 1, while 50 and the default of 8 both end at
  // those four matches.
  for (const auto& c : {Case{0, 1}, Case{2, 2}, Case{50, 4}, Case{std::nullopt, 4}}) {
    auto found = search_passages(home_.library(), std::nullopt, "neural", c.limit);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), c.count);
  }
  // The first two of the full ranking, not two arbitrary ones.
  EXPECT_EQ(ids(*search_passages(home_.library(), std::nullopt, "neural", 2)),
            (std::vector<std::string>{"chunk-doc-1-1", "chunk-doc-2-0"}));
}

// Thirty equal-score chunks in one document expose the cap of 20 and the default of 8.
TEST_F(SearchPassages, LimitIsAtMostTwentyAndEightByDefault) {
  LibraryRows rows(home_.library());
  rows.document("doc-3", "C book");
  for (int i = 0; i < 30; ++i) {
    rows.chunk("chunk-doc-3-" + std::to_string(i), "doc-3", std::nullopt, i, "topic");
  }
  // A limit of 50 clamps to 20.
  EXPECT_EQ(search_passages(home_.library(), "doc-3", "topic", 50)->size(), 20u);
  auto eight = search_passages(home_.library(), "doc-3", "topic", std::nullopt);
  ASSERT_EQ(eight->size(), 8u);
  // Equal scores and titles fall back to position, so the eighth result is position 7.
  EXPECT_EQ(eight->back().chunk_id, "chunk-doc-3-7");  // equal scores keep passage order
}

TEST_F(SearchPassages, DocumentFilterAndEmptyQueries) {
  EXPECT_EQ(ids(*search_passages(home_.library(), "doc-2", "neural", std::nullopt)),
            std::vector<std::string>{"chunk-doc-2-0"});
  // An unknown document gives an empty list, not an error.
  EXPECT_TRUE(search_passages(home_.library(), "missing", "neural", std::nullopt)->empty());
  // The test expects "a b c" and "?!" to yield no terms, so both return empty. "zebra" has terms
  // but matches nothing.
  EXPECT_TRUE(search_passages(home_.library(), std::nullopt, "a b c", std::nullopt)->empty());
  EXPECT_TRUE(search_passages(home_.library(), std::nullopt, "?!", std::nullopt)->empty());
  EXPECT_TRUE(search_passages(home_.library(), std::nullopt, "zebra", std::nullopt)->empty());
}

TEST_F(SearchPassages, QueriesAboveOneMebibyteAreRefused) {
  // The same words again and again, padded with spaces to the exact size: a
  // query at the limit is searched (each repeat counts, as duplicates do), one
  // byte more is refused before anything is read.
  auto query_of = [](std::size_t size) {
    // Builds a query of exactly `size` bytes, made of whole repeats padded with spaces.
    std::string query;
    while (query.size() + 14 <= size) query += "neural basics ";
    query.resize(size, ' ');
    return query;
  };
  auto at_limit = search_passages(home_.library(), std::nullopt, query_of(kMaxQueryBytes), 2);
  ASSERT_TRUE(at_limit) << at_limit.error();
  // 32 per repeat for "neural basics", 26 for "Neural NEURAL".
  EXPECT_EQ(ids(*at_limit), (std::vector<std::string>{"chunk-doc-1-0", "chunk-doc-1-1"}));
  auto over = search_passages(home_.library(), std::nullopt, query_of(kMaxQueryBytes + 1), 2);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), kQueryTooLarge);
}

// Within one document, passages come in position order, each with score 1.
TEST_F(SearchPassages, DocumentPassagesInPositionOrderWithScoreOne) {
  auto one = document_passages(home_.library(), "doc-1");
  ASSERT_TRUE(one);
  EXPECT_EQ(ids(*one), (std::vector<std::string>{"chunk-doc-1-0", "chunk-doc-1-1", "chunk-doc-1-2",
                                                 "chunk-doc-1-3"}));
  for (const auto& p : *one) EXPECT_EQ(p.score, 1);
  // Without an id, both documents' position-0 passages come first.
  auto all = document_passages(home_.library(), std::nullopt);
  ASSERT_EQ(all->size(), 5u);
  EXPECT_EQ((*all)[0].chunk_position, 0);
  EXPECT_EQ((*all)[1].chunk_position, 0);  // interleaved by position
  EXPECT_EQ((*all)[2].chunk_position, 1);
  EXPECT_TRUE(document_passages(home_.library(), "missing")->empty());
}

// The library path sits under a regular file, so each of the three readers fails with non-empty
// text.
TEST(PassageQueries, DirectoryErrorsComeBackAsText) {
  TempHome home;
  const auto blocker = home.write_file("not-a-directory", "x");
  auto found = search_passages(blocker / "library", std::nullopt, "neural", std::nullopt);
  ASSERT_FALSE(found);
  EXPECT_FALSE(found.error().empty());
  EXPECT_FALSE(document_passages(blocker / "library", std::nullopt));
  EXPECT_FALSE(representative_passages(blocker / "library", std::nullopt, std::nullopt));
}

// The front-matter and short passages are left out of the pool, leaving 21 substantive ones to
// sample four from. The test expects study_term_score to give each of them 3.
TEST(PickRepresentative, SamplesSubstantivePassagesEvenly) {
  std::vector<ChunkCitation> all;
  all.push_back(passage(0, "Copyright 2024. All rights reserved."));  // front matter
  all.push_back(passage(1, "short intro"));                           // too short
  for (int i = 0; i < 21; ++i) all.push_back(passage(i + 2, substantive("Machine learning")));
  auto chosen = pick_representative(all, 4);
  std::vector<std::int64_t> positions;
  for (const auto& p : chosen) positions.push_back(p.chunk_position);
  // Pool indexes 4, 8, 12 and 16 are passages 6, 10, 14 and 18.
  EXPECT_EQ(positions, (std::vector<std::int64_t>{6, 10, 14, 18}));
  for (const auto& p : chosen) EXPECT_EQ(p.score, 3);
}

TEST(PickRepresentative, SmallPoolsFallBack) {
  // Three short passages: fewer than min(12, 4) substantive ones, so all
  // three, in order, with their study scores.
  const std::vector<ChunkCitation> short_ones = {passage(0, "A neural model."), passage(1, "Data."),
                                                 passage(2, "Plain words.")};
  auto chosen = pick_representative(short_ones, std::nullopt);
  ASSERT_EQ(chosen.size(), 3u);
  EXPECT_EQ(chosen[0].score, 3);
  EXPECT_EQ(chosen[1].score, 2);
  EXPECT_EQ(chosen[2].score, 1);

  // Short front matter drops out of the fallback pool too...
  auto without_front = pick_representative(
      {passage(0, "ISBN 12345"), passage(1, "Data."), passage(2, "Plain words.")}, 12);
  ASSERT_EQ(without_front.size(), 2u);
  EXPECT_EQ(without_front[0].chunk_position, 1);
  // ...unless everything is front matter: then every passage is the pool.
  EXPECT_EQ(pick_representative({passage(0, "ISBN 1"), passage(1, "Copyright")}, 12).size(), 2u);
  EXPECT_TRUE(pick_representative({}, 12).empty());

  // One substantive passage is enough when only one is asked for.
  auto single = pick_representative({passage(0, "Data."), passage(1, substantive("Networks"))}, 0);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].chunk_position, 1);
}

// 100 clamps to 24, absent means 12, and 0 becomes 1.
TEST(PickRepresentative, CountIsClampedToTwentyFour) {
  std::vector<ChunkCitation> all;
  for (int i = 0; i < 40; ++i) all.push_back(passage(i, substantive("Topic")));
  EXPECT_EQ(pick_representative(all, 100).size(), 24u);
  EXPECT_EQ(pick_representative(all, std::nullopt).size(), 12u);
  EXPECT_EQ(pick_representative(all, 0).size(), 1u);
}

// Ten substantive passages sampled down to four. The positions come from even_sample's picks,
// sorted into reading order.
TEST(RepresentativePassages, ReadsTheDocumentInOrder) {
  TempHome home;
  LibraryRows rows(home.library());
  rows.document("doc-1", "Book");
  for (int i = 0; i < 10; ++i) {
    rows.chunk("chunk-doc-1-" + std::to_string(i), "doc-1", std::nullopt, i, substantive("Data"));
  }
  auto chosen = representative_passages(home.library(), "doc-1", 4);
  ASSERT_TRUE(chosen) << chosen.error();
  std::vector<std::int64_t> positions;
  for (const auto& p : *chosen) positions.push_back(p.chunk_position);
  EXPECT_EQ(positions, (std::vector<std::int64_t>{2, 4, 5, 7}));
  // A missing document reads as an empty list, and an empty list samples to empty.
  EXPECT_TRUE(representative_passages(home.library(), "missing", 4)->empty());
}

}  // namespace
}  // namespace orvane::retrieval
