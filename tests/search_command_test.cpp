// search_local_chunks through the command table, over a library of two
// documents.
#include <gtest/gtest.h>

#include "commands/table.h"
#include "support/library_rows.h"
#include "support/temp_home.h"

namespace orvane {
namespace {

using nlohmann::json;

TEST(SearchLocalChunks, RanksPassagesAcrossTheLibrary) {
  test_support::TempHome home;
  {
    test_support::LibraryRows rows(home.library());
    rows.document("local-2", "Zoology").document("local-1", "Algebra");
    rows.section("section-local-1-0", "local-1", "Groups");
    rows.chunk("chunk-local-1-0", "local-1", "section-local-1-0", 0, "Identity in groups.");
    rows.chunk("chunk-local-1-1", "local-1", "section-local-1-0", 1, "Identity, identity!");
    rows.chunk("chunk-local-2-0", "local-2", std::nullopt, 0, "Animal identity and groups.");
    rows.chunk("chunk-local-2-1", "local-2", std::nullopt, 1, "Unrelated text.");
  }
  commands::CommandContext context = commands::for_call({});
  auto reply =
      commands::dispatch(context, "search_local_chunks", json{{"query", "identity groups"}});
  ASSERT_TRUE(reply && *reply) << (reply ? reply->error().text() : "not a command");
  const auto result = (*reply)->to_json();
  ASSERT_EQ(result.size(), 3u);
  // 10+8 + 10+6 = 34 for both first candidates; Algebra sorts before Zoology.
  EXPECT_EQ(result[0].dump(),
            R"({"chunk_id":"chunk-local-1-0","document_id":"local-1","document_title":"Algebra",)"
            R"("section_id":"section-local-1-0","section_title":"Groups","chunk_position":0,)"
            R"("score":34,"text":"Identity in groups."})");
  EXPECT_EQ(result[1]["chunk_id"], "chunk-local-2-0");
  EXPECT_EQ(result[1]["section_id"], nullptr);
  EXPECT_EQ(result[1]["section_title"], "");
  EXPECT_EQ(result[2]["chunk_id"], "chunk-local-1-1");
  EXPECT_EQ(result[2]["score"], 28);

  auto one =
      commands::dispatch(context, "search_local_chunks",
                         json{{"query", "identity"}, {"documentId", "local-2"}, {"limit", 1u}});
  ASSERT_TRUE(one && *one) << (one ? one->error().text() : "not a command");
  ASSERT_EQ((*one)->to_json().size(), 1u);
  EXPECT_EQ((*one)->to_json()[0]["chunk_id"], "chunk-local-2-0");

  auto none = commands::dispatch(context, "search_local_chunks", json{{"query", "a ?"}});
  ASSERT_TRUE(none && *none);
  EXPECT_EQ((*none)->to_json(), json::array());
}

}  // namespace
}  // namespace orvane
