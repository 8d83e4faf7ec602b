// Semantic search through the learner's local Ollama server: the setting
// that turns it on and names the embedding model, texts embedded through
// Ollama's /api/embed, and reciprocal rank fusion of ranked lists.
//
// Passages are embedded with the model's document prefix and questions with
// its query prefix (nomic-embed-text's "search_document: " and
// "search_query: "). Every vector is scaled to length 1 before it is used or
// stored, so cosine similarity is a dot product.
//
// A server cuts an input longer than the model's context short without
// saying so; its reply's prompt_eval_count (the tokens it read) shows it.
// Texts are sent one per request so that count belongs to one input, and a
// count below the fewest tokens the text can be (least_tokens) means it was
// cut: the text is then embedded again in halves, recursively, and the
// parts' vectors averaged, weighted by their length.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/sqlite.h"
#include "platform/http_client.h"
#include "record.h"
#include "result.h"

namespace orvane::retrieval {

// The AI service whose base URL is the embedding server's.
inline constexpr std::string_view kEmbeddingService = "ollama";
inline constexpr std::string_view kEmbedPath = "/api/embed";
inline constexpr std::string_view kDefaultEmbeddingModel = "nomic-embed-text";
inline constexpr std::string_view kDocumentPrefix = "search_document: ";
inline constexpr std::string_view kQueryPrefix = "search_query: ";
// The constant of reciprocal rank fusion: a passage at rank r (from 1) of a
// list adds 1 / (kFusionK + r) to its score.
inline constexpr int kFusionK = 60;

// In local_settings: "on" or "off" (off when never set), and the model.
inline constexpr std::string_view kSemanticSearchSetting = "retrieval.semantic_search";
inline constexpr std::string_view kEmbeddingModelSetting = "retrieval.embedding_model";
inline constexpr std::size_t kMaxEmbeddingModelBytes = 200;

// A question waits at most this long for its vector (a model the server has
// to load first takes a few seconds); a passage longer.
inline constexpr std::chrono::milliseconds kQueryEmbedTimeout{15'000};
inline constexpr std::chrono::milliseconds kPassageEmbedTimeout{120'000};

struct SemanticSearchSettings {
  bool enabled = false;
  std::string model{kDefaultEmbeddingModel};

  bool operator==(const SemanticSearchSettings&) const = default;

  static constexpr std::string_view record_name = "SemanticSearchSettings";
  static constexpr auto fields = std::tuple{field("enabled", &SemanticSearchSettings::enabled),
                                            field("model", &SemanticSearchSettings::model)};
};

Result<SemanticSearchSettings> load_semantic_search(library::Database& db);
Result<SemanticSearchSettings> load_semantic_search(const std::filesystem::path& directory);
// The model is trimmed; blank means the default. Fails for a model name
// longer than kMaxEmbeddingModelBytes or holding control characters.
Result<SemanticSearchSettings> save_semantic_search(const std::filesystem::path& directory,
                                                    SemanticSearchSettings settings);

// Where vectors come from: an HTTP client and the server's base URL (no
// trailing slash). The client must allow calls from several threads at once
// (the embedding job's units run side by side).
struct EmbeddingServer {
  platform::HttpClient* http = nullptr;
  std::string base_url;
};

struct EmbeddedText {
  std::vector<float> vector;  // length 1
  std::uint32_t parts = 1;    // pieces it was embedded in
};

// The fewest tokens a model's tokenizer can make of text: every run of
// letters and digits is at least one token, and so is every other visible
// character (punctuation and symbols are tokens of their own), but a run of
// ideographs may be one.
std::size_t least_tokens(std::string_view text);

// One reply of /api/embed read: its single vector (as sent, not scaled) and
// the tokens the server says it read, when it says. Errors are
// learner-facing (the model not installed, a server too old, a reply that is
// not an embedding). Split out so that it can be fuzzed without a network.
struct EmbeddingReply {
  std::vector<float> vector;
  std::optional<std::int64_t> prompt_tokens;
};
Result<EmbeddingReply> embedding_from_reply(const platform::HttpResponse& reply,
                                            std::string_view model);

// Embeds prefix + text (see above for texts the model would cut). Errors
// are learner-facing: the server not reachable, the model not installed,
// a reply that is not an embedding.
Result<EmbeddedText> embed_text(const EmbeddingServer& server, std::string_view model,
                                std::string_view prefix, std::string_view text,
                                std::chrono::milliseconds timeout);

struct FusedRank {
  std::int64_t id = 0;
  double score = 0;
};

// Reciprocal rank fusion of ranked lists of ids (best first; an id listed
// twice in one list counts at its first place): each id's score is the sum
// over the lists of 1 / (k + rank). Highest score first, ties by the id's
// best rank in any list, then by id.
std::vector<FusedRank> fuse_rankings(const std::vector<std::vector<std::int64_t>>& rankings,
                                     int k = kFusionK);

// A fused score as the records carry scores: an integer, higher is better,
// at least 1 (the score times one million, rounded).
std::int64_t fused_score(double score);

}  // namespace orvane::retrieval
