// search_local_chunks through the command table, over a library of two
// documents.
#include <gtest/gtest.h>

#include "commands/table.h"
#include "jobs/job_runner.h"
#include "jobs/ocr_job.h"
#include "library/content.h"
#include "library/database.h"
#include "library/passage_vectors.h"
#include "platform/linux/curl_http_client.h"
#include "platform/service_endpoints.h"
#include "support/embedding_standin.h"
#include "support/library_rows.h"
#include "support/temp_home.h"

namespace orvane {
namespace {

using nlohmann::json;

// The ranking is checked over four passages in two documents, then with a document filter and a
// limit, then with a query that matches nothing.
TEST(SearchLocalChunks, RanksPassagesAcrossTheLibrary) {
  test_support::TempHome home;
  {
    test_support::LibraryRows rows(home.library());
    // Zoology is inserted first under id local-2, so any result order that puts Algebra first
    // comes from the title tie-break and not from insertion order.
    rows.document("local-2", "Zoology").document("local-1", "Algebra");
    rows.section("section-local-1-0", "local-1", "Groups");
    rows.chunk("chunk-local-1-0", "local-1", "section-local-1-0", 0, "Identity in groups.");
    rows.chunk("chunk-local-1-1", "local-1", "section-local-1-0", 1, "Identity, identity!");
    // This passage belongs to no section, which the reply shows as a null section_id and an empty
    // section_title.
    rows.chunk("chunk-local-2-0", "local-2", std::nullopt, 0, "Animal identity and groups.");
    rows.chunk("chunk-local-2-1", "local-2", std::nullopt, 1, "Unrelated text.");
  }
  // Keyword search runs with an empty context, with no HTTP client, endpoints or job runner.
  commands::CommandContext context = commands::for_call({});
  auto reply =
      commands::dispatch(context, "search_local_chunks", json{{"query", "identity groups"}});
  // dispatch has two levels: the outer value is false when no command has that name, and the inner
  // one is false when the command ran and failed.
  ASSERT_TRUE(reply && *reply) << (reply ? reply->error().text() : "not a command");
  const auto result = (*reply)->to_json();
  // chunk-local-2-1 contains neither query word, so only three of the four passages come back.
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

  // documentId limits the search to local-2, and a limit of 1 keeps only its best passage.
  auto one =
      commands::dispatch(context, "search_local_chunks",
                         json{{"query", "identity"}, {"documentId", "local-2"}, {"limit", 1u}});
  ASSERT_TRUE(one && *one) << (one ? one->error().text() : "not a command");
  ASSERT_EQ((*one)->to_json().size(), 1u);
  EXPECT_EQ((*one)->to_json()[0]["chunk_id"], "chunk-local-2-0");

  // A query made of a one-letter word and punctuation matches nothing, yet the command still
  // succeeds with an empty array rather than an error.
  auto none = commands::dispatch(context, "search_local_chunks", json{{"query", "a ?"}});
  ASSERT_TRUE(none && *none);
  EXPECT_EQ((*none)->to_json(), json::array());
}

// The command context carries the HTTP client and the Ollama server's
// address down to the ranking, and its job runner prepares the passages.
TEST(SearchLocalChunks, SemanticSearchIsTurnedOnAndUsedThroughTheCommands) {
  test_support::TempHome home;
  {
    // The document and its passages go in through the library's own database calls, so semantic
    // search starts with nothing prepared.
    auto db = library::open_library_database(home.library());
    ASSERT_TRUE(db);
    ASSERT_TRUE(
        db->exec("INSERT INTO local_documents (id, title, path, created_at, updated_at) "
                 "VALUES ('d', 'Cars', '/docs/d', 1, 1)"));
    const std::vector<library::LocalChunk> passages = {
        {"d-0", "d", std::nullopt, 0, "Oil for the car.", 1},
        {"d-1", "d", std::nullopt, 1, "An automobile engine.", 1}};
    ASSERT_TRUE(library::replace_document_content(*db, "d", {}, passages));
  }
  test_support::EmbeddingStandin standin;
  standin.set_words({{"car", 0}, {"automobile", 0}, {"oil", 1}});
  platform::CurlHttpClient http;
  platform::ServiceEndpoints endpoints({{"ollama", standin.base_url()}});
  jobs::JobRunner runner(jobs::all_job_kinds(&http, &endpoints), nullptr, 1);
  commands::CommandContext context =
      commands::for_call({.http = &http, .endpoints = &endpoints, .jobs = &runner});
  // Dumping and re-parsing turns the reply into a plain json value for comparisons; a failed call
  // records a test failure and yields a null json.
  const auto run = [&](std::string_view name, const json& args) -> json {
    auto reply = commands::dispatch(context, name, args);
    EXPECT_TRUE(reply && *reply) << name << ": " << (reply ? reply->error().text() : "");
    return reply && *reply ? json::parse((*reply)->to_json().dump()) : json();
  };

  // Semantic search starts off, with the default embedding model already named.
  EXPECT_EQ(run("get_semantic_search", json::object()),
            (json{{"enabled", false}, {"model", "nomic-embed-text"}}));
  const json by_words = run("search_local_chunks", {{"query", "car"}, {"ranking", "relevance"}});
  ASSERT_EQ(by_words.size(), 1u);
  // While semantic search is off, no text reaches the embedding service.
  EXPECT_TRUE(standin.inputs().empty());

  EXPECT_EQ(run("set_semantic_search", {{"enabled", true}}),
            (json{{"enabled", true}, {"model", "nomic-embed-text"}}));
  // Turning the search on hands the passage preparation to the runner, so wait_idle must run
  // before the inputs are counted: one per passage.
  runner.wait_idle();
  EXPECT_EQ(standin.inputs().size(), 2u);
  const json fused = run("search_local_chunks", {{"query", "car"}, {"ranking", "relevance"}});
  ASSERT_EQ(fused.size(), 2u);
  EXPECT_EQ(fused[0]["chunk_id"], "d-0");  // by words and by meaning
  EXPECT_EQ(fused[1]["chunk_id"], "d-1");  // by meaning alone
  // The keyword ranking stays as it was.
  EXPECT_EQ(run("search_local_chunks", {{"query", "car"}}).size(), 1u);

  // A model name containing a newline is a known command that fails, so the outer value is true
  // and the inner one false.
  auto refused = commands::dispatch(context, "set_semantic_search",
                                    json{{"enabled", true}, {"model", "a\nb"}});
  ASSERT_TRUE(refused);
  EXPECT_FALSE(*refused);
}

}  // namespace
}  // namespace orvane
