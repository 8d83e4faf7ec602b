// The semantic search job on a real library, against the embedding
// stand-in.
#include "jobs/passage_embedding_job.h"

#include <gtest/gtest.h>

#include "jobs/job_store.h"
#include "library/database.h"
#include "library/passage_vectors.h"
#include "platform/linux/curl_http_client.h"
#include "support/ai_standins.h"
#include "support/embedding_standin.h"
#include "support/library_rows.h"
#include "support/temp_home.h"

namespace orvane::jobs {
namespace {

using test_support::EmbeddingStandin;
using test_support::LibraryRows;
using test_support::TempHome;

// Each test gets its own home with a document "book" of 20 passages in one section titled
// "Engines", a document "empty" with no passages, and semantic search turned on with an empty
// model name.
class PassageEmbedding : public ::testing::Test {
 protected:
  void SetUp() override {
    LibraryRows rows(home_.library());
    rows.document("book", "Book").section("book-s", "book", "Engines");
    // 20 passages: units of 8, 8 and 4.
    for (int i = 0; i < 20; ++i) {
      rows.chunk("p" + std::to_string(i), "book", "book-s", i,
                 "Passage number " + std::to_string(i));
    }
    rows.document("empty", "Empty");
    // The empty model name is expected to mean the default model: vectors() counts for
    // kDefaultEmbeddingModel, and the first test checks the model named in each request.
    ASSERT_TRUE(retrieval::save_semantic_search(home_.library(), {.enabled = true, .model = ""}));
  }

  std::vector<std::unique_ptr<JobKind>> kinds(std::string base_url) {
    std::vector<std::unique_ptr<JobKind>> out;
    out.push_back(
        make_passage_embedding_job_kind({.http = &http_, .base_url = std::move(base_url)}));
    return out;
  }

  // Counts the stored vectors for the default model with no document given, and fails the test if
  // the library cannot be opened.
  std::int64_t vectors() {
    auto db = library::open_library_database(home_.library());
    EXPECT_TRUE(db);
    return *library::count_passage_vectors(*db, std::nullopt, retrieval::kDefaultEmbeddingModel);
  }

  // Expects exactly one job on record and returns it, or a default JobInfo so the test can go on
  // to report further mismatches.
  JobInfo only_stored_job() {
    auto jobs = list_stored_jobs(home_.library());
    EXPECT_TRUE(jobs);
    EXPECT_EQ(jobs->size(), 1u);
    return jobs->empty() ? JobInfo{} : jobs->front();
  }

  TempHome home_;
  EmbeddingStandin standin_;
  platform::CurlHttpClient http_;
};

TEST_F(PassageEmbedding, EmbedsEveryPassageInUnitsAndResumesWhatIsMissing) {
  {
    // Two workers, so units may run side by side; the runner is destroyed at the end of the scope,
    // after wait_idle, before the stored job is read.
    JobRunner runner(kinds(standin_.base_url()), nullptr, 2);
    auto queued = queue_passage_embedding(runner, home_.library());
    ASSERT_TRUE(queued) << queued.error();
    ASSERT_EQ(queued->size(), 1u);  // the empty document has nothing to embed
    EXPECT_EQ((*queued)[0].document_id, "book");
    // 20 passages make 3 units: 8, 8 and 4.
    EXPECT_EQ((*queued)[0].total, 3u);
    runner.wait_idle();
  }
  const JobInfo done = only_stored_job();
  EXPECT_EQ(done.kind, kPassageEmbeddingJob);
  EXPECT_EQ(done.state, "done");
  EXPECT_EQ(done.done, 3u);
  EXPECT_EQ(vectors(), 20);
  auto inputs = standin_.inputs();
  ASSERT_EQ(inputs.size(), 20u);
  // Sorted by text because the units run on two workers and their requests arrive in any order;
  // the text ending in "Passage number 0" sorts first of the 20.
  std::ranges::sort(inputs, {}, &EmbeddingStandin::Input::text);
  // The section title says what a passage is about; the document prefix
  // comes first.
  EXPECT_EQ(inputs[0].text, "search_document: Engines\n\nPassage number 0");
  EXPECT_EQ(inputs[0].model, "nomic-embed-text");

  // Two passages of the second unit lose their vectors: only that unit is
  // pending, and a new job embeds those two alone.
  {
    auto db = library::open_library_database(home_.library());
    ASSERT_TRUE(db);
    // p9 and p10 sit at positions 9 and 10, both in unit 1, which covers positions 8 to 15.
    ASSERT_TRUE(db->exec("DELETE FROM local_passage_vectors WHERE chunk_id IN ('p9', 'p10')"));
  }
  auto kind = make_passage_embedding_job_kind({.http = &http_, .base_url = standin_.base_url()});
  auto pending = kind->pending({home_.library(), "book"}, {0, 1, 2});
  ASSERT_TRUE(pending);
  // Units 0 and 2 still have every vector, so only unit 1 is left.
  EXPECT_EQ(*pending, (std::vector<std::uint32_t>{1}));
  standin_.clear_inputs();
  {
    JobRunner runner(kinds(standin_.base_url()), nullptr, 2);
    ASSERT_TRUE(queue_passage_embedding(runner, home_.library()));
    runner.wait_idle();
  }
  // Only the two deleted passages are sent again, and the count is back to 20.
  EXPECT_EQ(standin_.inputs().size(), 2u);
  EXPECT_EQ(vectors(), 20);

  // Another model: everything is pending again; turned off, nothing is.
  ASSERT_TRUE(
      retrieval::save_semantic_search(home_.library(), {.enabled = true, .model = "all-minilm"}));
  // Vectors are stored per model and none exist for the new one, so all three units are pending.
  pending = kind->pending({home_.library(), "book"}, {0, 1, 2});
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->size(), 3u);
  ASSERT_TRUE(retrieval::save_semantic_search(home_.library(), {.enabled = false, .model = ""}));
  pending = kind->pending({home_.library(), "book"}, {0, 1, 2});
  ASSERT_TRUE(pending);
  EXPECT_TRUE(pending->empty());
  // With search off, queuing adds no job at all.
  JobRunner idle(kinds(standin_.base_url()), nullptr, 1);
  auto none = queue_passage_embedding(idle, home_.library());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(PassageEmbedding, AStoppedServerFailsTheJobAndStoresNothing) {
  {
    // A base URL where nothing listens: the first embedding request fails, and so does the job.
    JobRunner runner(kinds(test_support::unused_loopback_base_url()), nullptr, 2);
    ASSERT_TRUE(queue_passage_embedding(runner, home_.library()));
    runner.wait_idle();
  }
  const JobInfo failed = only_stored_job();
  EXPECT_EQ(failed.state, "failed");
  EXPECT_NE(failed.error.find("Ollama is not reachable"), std::string::npos) << failed.error;
  // No vector is stored, as every request failed.
  EXPECT_EQ(vectors(), 0);

  // No server set up at all: refused when queued, with the reason.
  JobRunner runner(kinds(""), nullptr, 1);
  auto queued = queue_passage_embedding(runner, home_.library());
  ASSERT_TRUE(queued) << queued.error();
  ASSERT_EQ(queued->size(), 1u);
  EXPECT_EQ((*queued)[0].state, "failed");
  EXPECT_EQ((*queued)[0].error, "No Ollama server is set up.");
  runner.wait_idle();
}

TEST_F(PassageEmbedding, ACancelledUnitStopsBetweenPassages) {
  auto kind = make_passage_embedding_job_kind({.http = &http_, .base_url = standin_.base_url()});
  platform::CancelFlag cancel;
  // Cancelled before the unit starts: it answers true and sends nothing.
  cancel.cancel();
  auto ran = kind->run_unit({home_.library(), "book"}, 0, cancel);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(*ran);
  EXPECT_TRUE(standin_.inputs().empty());
  EXPECT_EQ(vectors(), 0);
  // A document removed meanwhile: the unit says so.
  ASSERT_TRUE(kind->run_unit({home_.library(), "gone"}, 0, platform::CancelFlag{}));
  EXPECT_FALSE(*kind->run_unit({home_.library(), "gone"}, 0, platform::CancelFlag{}));
}

}  // namespace
}  // namespace orvane::jobs
