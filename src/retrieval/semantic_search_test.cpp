#include "retrieval/semantic_search.h"

#include <gtest/gtest.h>

#include <cmath>

#include "library/content.h"
#include "library/database.h"
#include "library/documents.h"
#include "library/passage_vectors.h"
#include "platform/linux/curl_http_client.h"
#include "retrieval/local_answers.h"
#include "retrieval/relevance_ranking.h"
#include "support/ai_standins.h"
#include "support/embedding_standin.h"
#include "support/temp_home.h"

namespace orvane::retrieval {
namespace {

using test_support::EmbeddingStandin;
using test_support::TempHome;

// One document, one section, stored through the real write path (the
// relevance index is kept with it).
void store_passages(const std::filesystem::path& library, const std::string& id,
                    const std::vector<std::string>& passages) {
  // A fatal ASSERT in this void helper returns only from the helper, and the calling test goes on
  // running.
  auto db = library::open_library_database(library);
  ASSERT_TRUE(db) << db.error();
  auto row = db->prepare(
      "INSERT INTO local_documents (id, title, path, status, metadata, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, 'imported', '{\"language\":\"en\"}', 1, 1)");
  ASSERT_TRUE(row);
  ASSERT_TRUE(row->bind(1, std::string_view(id))
                  .bind(2, std::string_view("Title " + id))
                  .bind(3, std::string_view("/docs/" + id))
                  .run());
  std::vector<library::LocalChunk> chunks;
  for (const std::string& text : passages) {
    const auto position = static_cast<std::int64_t>(chunks.size());
    chunks.push_back({id + "-" + std::to_string(position), id, std::nullopt, position, text, 1});
  }
  ASSERT_TRUE(library::replace_document_content(*db, id, {}, chunks));
}

// Gives every passage of the library a vector, as the embedding job does.
void embed_library(const std::filesystem::path& library, const EmbeddingServer& server,
                   std::string_view model = kDefaultEmbeddingModel) {
  auto db = library::open_library_database(library);
  ASSERT_TRUE(db);
  // Only documents without vectors for this model are listed, so a second call embeds just the
  // passages added since the first.
  auto documents = library::documents_missing_vectors(*db, model);
  ASSERT_TRUE(documents);
  for (const std::string& id : *documents) {
    auto passages = library::passages_for_vectors(*db, id, model);
    ASSERT_TRUE(passages);
    for (const auto& passage : *passages) {
      // Each passage gets the document prefix, matching the query prefix that the ranking search
      // uses.
      auto embedded = embed_text(server, model, kDocumentPrefix, passage.text, kQueryEmbedTimeout);
      ASSERT_TRUE(embedded) << embedded.error();
      ASSERT_TRUE(
          library::store_passage_vector(*db, passage, model, embedded->parts, embedded->vector, 1));
    }
  }
}

// A failed search becomes a single pair that carries the error, so an EXPECT_EQ against it prints
// the error in its diff.
std::vector<std::pair<std::string, std::int64_t>> ids_and_scores(
    const Result<std::vector<ChunkCitation>>& found) {
  if (!found) return {{"error: " + found.error(), 0}};
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (const auto& passage : *found) out.emplace_back(passage.chunk_id, passage.score);
  return out;
}

TEST(SemanticSearchTokens, LeastTokensNeverExceedsWhatATokenizerMakes) {
  const struct {
    const char* text;
    std::size_t least;
  } cases[] = {
      {"", 0},
      {"   \n\t", 0},
      {"word", 1},
      {"two words", 2},
      {"end.", 2},
      {"a,b;c", 5},
      {"search_document: x", 5},
      {"naïve café", 2},            // letters with diacritics stay one word
      {"e\u0301te\u0301", 1},       // combining marks too
      {"数据库存储学生的信息", 1},  // ideographs may be one token
      {"数据 and 库", 3},           //
      {"Straße 1900", 2},           //
      {"\x01\x02 ctrl", 1},         // control characters are no tokens
  };
  // The text is streamed into the failure message, so a failure names the case that broke.
  for (const auto& c : cases) EXPECT_EQ(least_tokens(c.text), c.least) << c.text;
}

TEST(SemanticSearchFusion, ReciprocalRanksWithKSixty) {
  // 3: 1/63 + 1/61; 1: 1/61; 2 and 4: 1/62 each (2 first by id, both best at
  // rank 2); 5 in no list.
  const auto fused = fuse_rankings({{1, 2, 3}, {3, 4, 3}});
  ASSERT_EQ(fused.size(), 4u);
  const std::vector<std::int64_t> order = {fused[0].id, fused[1].id, fused[2].id, fused[3].id};
  EXPECT_EQ(order, (std::vector<std::int64_t>{3, 1, 2, 4}));
  // The score of id 3 is its rank 3 in the first list plus rank 1 in the second. The second 3 in
  // that list is skipped.
  EXPECT_DOUBLE_EQ(fused[0].score, 1.0 / 63 + 1.0 / 61);
  EXPECT_DOUBLE_EQ(fused[1].score, 1.0 / 61);
  EXPECT_DOUBLE_EQ(fused[3].score, 1.0 / 62);
  // Example: 2/61 × 1e6 ≈ 32786.9, which rounds to 32787. A score of 0 is raised to the floor of
  // 1.
  EXPECT_EQ(fused_score(2.0 / 61), 32787);
  EXPECT_EQ(fused_score(0.0), 1);
  EXPECT_TRUE(fuse_rankings({{}, {}}).empty());
  // Equal scores and equal best ranks: the lower id first.
  const auto tie = fuse_rankings({{7}, {5}});
  ASSERT_EQ(tie.size(), 2u);
  EXPECT_EQ(tie[0].id, 5);
}

class SemanticRanking : public ::testing::Test {
 protected:
  void SetUp() override {
    // Components: car (and its other words) 0, oil 1, engine 2.
    standin_.set_words({{"car", 0}, {"automobile", 0}, {"vehicle", 0}, {"oil", 1}, {"engine", 2}});
    store_passages(home_.library(), "cars",
                   {"Change the oil of the car every year.",  // cars-0: words car, oil
                    "Oil lamps light the old house.",         // cars-1: word oil
                    "An automobile engine needs care.",       // cars-2: meaning only
                    "Bread is baked daily."});                // cars-3: neither
    embed_library(home_.library(), server_);
    // The inputs are cleared so that each test sees only the requests it made itself, and not the
    // passages sent during setup.
    standin_.clear_inputs();
  }

  Result<std::vector<ChunkCitation>> search(
      std::string_view query, const EmbeddingServer* server,
      std::vector<library::ParseDiagnostic>* notes = nullptr) {
    // The search covers the whole library with a limit of 4 and relevance ranking. notes collects
    // the diagnostics when it is given.
    return rank_passages(home_.library(), std::nullopt, query, 4, PassageRanking::kRelevance,
                         {.embeddings = server, .notes = notes});
  }

  void turn_on(std::string model = std::string(kDefaultEmbeddingModel)) {
    ASSERT_TRUE(save_semantic_search(home_.library(), {.enabled = true, .model = model}));
  }

  TempHome home_;
  EmbeddingStandin standin_;
  platform::CurlHttpClient http_;
  // Members are built in the order they are declared, so standin_ and http_ already exist when
  // server_ takes their address and URL.
  EmbeddingServer server_{.http = &http_, .base_url = standin_.base_url()};
};

TEST_F(SemanticRanking, OffByDefaultAndNeverAsksTheServer) {
  auto settings = load_semantic_search(home_.library());
  ASSERT_TRUE(settings);
  EXPECT_EQ(*settings, (SemanticSearchSettings{.enabled = false, .model = "nomic-embed-text"}));
  std::vector<library::ParseDiagnostic> notes;
  // Only the two passages containing the words match. Even with a server given, nothing is sent
  // while the setting is off.
  const auto words = ids_and_scores(search("car oil", &server_, &notes));
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].first, "cars-0");
  EXPECT_EQ(words[1].first, "cars-1");
  EXPECT_TRUE(notes.empty());
  EXPECT_TRUE(standin_.inputs().empty());
}

TEST_F(SemanticRanking, FusesTheWordsListWithTheNearestPassages) {
  turn_on();
  std::vector<library::ParseDiagnostic> notes;
  // Words: cars-0, cars-1. Meaning: cars-0 (cosine 1), cars-1 (0.71),
  // cars-2 (0.5), cars-3 (0).
  const std::vector<std::pair<std::string, std::int64_t>> expected = {
      {"cars-0", fused_score(2.0 / 61)},
      {"cars-1", fused_score(2.0 / 62)},
      {"cars-2", fused_score(1.0 / 63)},
      {"cars-3", fused_score(1.0 / 64)}};
  EXPECT_EQ(ids_and_scores(search("car oil", &server_, &notes)), expected);
  EXPECT_TRUE(notes.empty());
  const auto inputs = standin_.inputs();
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].text, "search_query: car oil");
  EXPECT_EQ(inputs[0].model, "nomic-embed-text");

  // A question no passage shares a word with is answered by meaning alone
  // (cars-0 and cars-2 are equally near: the lower rowid first).
  const std::vector<std::pair<std::string, std::int64_t>> by_meaning = {
      {"cars-0", fused_score(1.0 / 61)},
      {"cars-2", fused_score(1.0 / 62)},
      {"cars-1", fused_score(1.0 / 63)},
      {"cars-3", fused_score(1.0 / 64)}};
  EXPECT_EQ(ids_and_scores(search("vehicle", &server_)), by_meaning);
  // A question of no words gives nothing, as without semantic search.
  EXPECT_TRUE(ids_and_scores(search("?!", &server_)).empty());
  // Within one document, only its passages.
  store_passages(home_.library(), "other", {"The car and its oil."});
  auto one = rank_passages(home_.library(), std::string("cars"), "car oil", 8,
                           PassageRanking::kRelevance, {.embeddings = &server_});
  ASSERT_TRUE(one);
  for (const auto& passage : *one) EXPECT_EQ(passage.document_id, "cars");
}

TEST_F(SemanticRanking, AnUnusableServerFallsBackToWordsWithANote) {
  // The baseline is word-only ranking, taken with no server at all. Every failing case must
  // reproduce it exactly.
  const auto words = ids_and_scores(search("car oil", nullptr));
  ASSERT_EQ(words.size(), 2u);
  const std::string stopped = test_support::unused_loopback_base_url();
  const struct {
    const char* name;
    std::string model;
    std::string base_url;
    std::optional<std::pair<int, std::string>> reply;
    const char* says;
  } cases[] = {
      {"stopped", "nomic-embed-text", stopped, std::nullopt, "Ollama is not reachable at"},
      {"model missing", "nomic-embed-text", "",
       std::pair{404, R"({"error":"model \"nomic-embed-text\" not found, try pulling it first"})"},
       "ollama pull nomic-embed-text"},
      {"old server", "nomic-embed-text", "", std::pair{404, "404 page not found"}, "newer Ollama"},
      {"server error", "nomic-embed-text", "", std::pair{500, R"({"error":"out of memory"})"},
       "500 Internal Server Error: out of memory"},
      {"not JSON", "nomic-embed-text", "", std::pair{200, "<html>"}, "did not hold an embedding"},
      {"no vector", "nomic-embed-text", "", std::pair{200, R"({"embeddings":[[]]})"},
       "did not hold an embedding"},
      {"zero vector", "nomic-embed-text", "", std::pair{200, R"({"embeddings":[[0,0]]})"},
       "did not hold an embedding"},
      {"text in vector", "nomic-embed-text", "", std::pair{200, R"({"embeddings":[[1,"x"]]})"},
       "did not hold an embedding"},
      {"beyond float", "nomic-embed-text", "", std::pair{200, R"({"embeddings":[[1e39,1]]})"},
       "did not hold an embedding"},
      {"two vectors", "nomic-embed-text", "", std::pair{200, R"({"embeddings":[[1],[1]]})"},
       "did not hold an embedding"},
      {"nested deeply", "nomic-embed-text", "",
       std::pair{200, "{\"embeddings\":" + std::string(100000, '[') + "1" +
                          std::string(100000, ']') + "}"},
       "did not hold an embedding"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    turn_on(c.model);
    standin_.script(c.reply);
    EmbeddingServer server{.http = &http_,
                           .base_url = c.base_url.empty() ? standin_.base_url() : c.base_url};
    std::vector<library::ParseDiagnostic> notes;
    EXPECT_EQ(ids_and_scores(search("car oil", &server, &notes)), words);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].level, "info");
    EXPECT_EQ(notes[0].code, kSemanticSearchUnavailable);
    EXPECT_NE(notes[0].message.find(c.says), std::string::npos) << notes[0].message;
    EXPECT_NE(notes[0].message.find("ranked by their words"), std::string::npos);
  }
  // The script is cleared, so later requests get normal vectors again.
  standin_.script(std::nullopt);

  // A model with no vectors stored yet: the words alone, and no request.
  turn_on("mxbai-embed-large");
  standin_.clear_inputs();
  std::vector<library::ParseDiagnostic> notes;
  EXPECT_EQ(ids_and_scores(search("car oil", &server_, &notes)), words);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].code, kSemanticSearchPending);
  EXPECT_TRUE(standin_.inputs().empty());
}

TEST_F(SemanticRanking, TheLocalAnswerCarriesTheNote) {
  turn_on();
  // The server sits at an unused port, so the vector request cannot connect and the answer falls
  // back to word matching.
  const EmbeddingServer stopped{.http = &http_,
                                .base_url = test_support::unused_loopback_base_url()};
  auto answer = local_chat_answer(home_.library(), std::nullopt, "car oil", std::nullopt, &stopped);
  ASSERT_TRUE(answer) << answer.error();
  // The note about semantic search comes after the chat action diagnostic, and the citations are
  // the two word matches.
  ASSERT_EQ(answer->diagnostics.size(), 2u);
  EXPECT_EQ(answer->diagnostics[0].code, kChatAction.code);
  EXPECT_EQ(answer->diagnostics[1].code, kSemanticSearchUnavailable);
  EXPECT_EQ(answer->citations.size(), 2u);
}

TEST_F(SemanticRanking, ACutShortPassageIsEmbeddedAgainInParts) {
  // 12 tokens of context: the prefix and markers take 5, so 7 words fit.
  standin_.set_context(12);
  // Worked cut: the full text is 41 bytes, so the middle is 20. The spaces nearest it are at 19
  // and 23, so the cut is at 19. Each half, with its prefix, has least_tokens 4 + 5 = 9.
  const std::string first_half = "car car car car car car";
  const std::string second_half = "oil oil oil engine";
  const std::string text = first_half + " " + second_half;
  auto embedded =
      embed_text(server_, kDefaultEmbeddingModel, kDocumentPrefix, text, kQueryEmbedTimeout);
  ASSERT_TRUE(embedded) << embedded.error();
  const auto inputs = standin_.inputs();
  std::vector<std::string> sent;
  for (const auto& input : inputs) sent.push_back(input.text);
  // Whole (cut short), then the halves at the white space nearest the
  // middle: "car car car car car" and "car oil oil oil engine".
  const std::vector<std::string> expected = {"search_document: " + text,
                                             "search_document: car car car car car",
                                             "search_document: car oil oil oil engine"};
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(embedded->parts, 2u);
  // The parts' unit vectors weighted by their least token counts (9 and 9).
  std::vector<double> sum(64, 0.0);
  for (std::size_t part = 1; part < 3; ++part) {
    const auto v = standin_.vector_of(expected[part]);
    double length = 0;
    for (const float x : v) length += x * x;
    const double weight = static_cast<double>(least_tokens(expected[part]));
    for (std::size_t i = 0; i < v.size(); ++i) sum[i] += v[i] / std::sqrt(length) * weight;
  }
  double length = 0;
  for (const double x : sum) length += x * x;
  ASSERT_EQ(embedded->vector.size(), 64u);
  for (std::size_t i = 0; i < 64; ++i) {
    EXPECT_NEAR(embedded->vector[i], sum[i] / std::sqrt(length), 1e-6) << i;
  }
  // Had it been kept whole, the engine would have been lost.
  EXPECT_GT(embedded->vector[2], 0.1f);

  // Text that fits is sent once.
  standin_.clear_inputs();
  // "oil engine" fits within the context, so one request is sent and the result has one part.
  auto short_one = embed_text(server_, kDefaultEmbeddingModel, kDocumentPrefix, "oil engine",
                              kQueryEmbedTimeout);
  ASSERT_TRUE(short_one);
  EXPECT_EQ(short_one->parts, 1u);
  EXPECT_EQ(standin_.inputs().size(), 1u);
}

TEST_F(SemanticRanking, VectorsGoWithTheirPassages) {
  auto db = library::open_library_database(home_.library());
  ASSERT_TRUE(db);
  auto stored = library::read_passage_vector(*db, "cars-0", kDefaultEmbeddingModel);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->vector.size(), 64u);
  EXPECT_NEAR((*stored)->vector[0], std::sqrt(0.5), 1e-6);
  // Setup embedded all four cars passages.
  EXPECT_EQ(*library::count_passage_vectors(*db, std::nullopt, kDefaultEmbeddingModel), 4);
  // Parsed again: new passages, and no vector of the old ones left over.
  const std::vector<library::LocalChunk> parsed_again = {
      {"cars-new", "cars", std::nullopt, 0, "New text.", 1}};
  // Replacing the content removes the old passages' vectors. The new passage has not been embedded
  // yet, so the count drops to 0.
  ASSERT_TRUE(library::replace_document_content(*db, "cars", {}, parsed_again));
  EXPECT_EQ(*library::count_passage_vectors(*db, std::nullopt, kDefaultEmbeddingModel), 0);
  // Removed: its vectors go with it.
  store_passages(home_.library(), "more", {"The car.", "The oil."});
  // This embeds cars-new and both "more" passages, which makes 3 vectors in all and 2 for "more".
  embed_library(home_.library(), server_);
  EXPECT_EQ(*library::count_passage_vectors(*db, std::nullopt, kDefaultEmbeddingModel), 3);
  EXPECT_EQ(*library::count_passage_vectors(*db, std::string("more"), kDefaultEmbeddingModel), 2);
  // Deleting "more" leaves only cars-new's vector in the table, so a single row is read and the
  // next step finds none.
  ASSERT_TRUE(library::delete_document(home_.library(), "more"));
  auto left = db->prepare("SELECT chunk_id FROM local_passage_vectors");
  ASSERT_TRUE(left && left->step_row());
  EXPECT_EQ(left->text(0), "cars-new");
  EXPECT_FALSE(*left->step());
}

TEST(SemanticSearchSettingsStore, ModelNamesAreCheckedAndBlankMeansTheDefault) {
  TempHome home;
  const struct {
    const char* model;
    std::optional<std::string> stored;  // none: refused
  } cases[] = {
      {"  mxbai-embed-large:latest ", "mxbai-embed-large:latest"},
      {"", "nomic-embed-text"},
      {"   ", "nomic-embed-text"},
      {"bad\nname", std::nullopt},
      {"\x7f", std::nullopt},
  };
  for (const auto& c : cases) {
    auto saved = save_semantic_search(home.library(), {.enabled = true, .model = c.model});
    // Each accepted case must also read back unchanged through load_semantic_search.
    ASSERT_EQ(saved.has_value(), c.stored.has_value()) << c.model;
    if (!c.stored) continue;
    EXPECT_EQ(saved->model, *c.stored);
    EXPECT_EQ(*load_semantic_search(home.library()), *saved);
  }
  EXPECT_FALSE(
      save_semantic_search(home.library(), {.enabled = true, .model = std::string(201, 'm')}));
}

}  // namespace
}  // namespace orvane::retrieval
