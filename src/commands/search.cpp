// Ranks passages of one document, or of the whole library, against a
// free-text query; reads and sets the ranking the study actions use and
// semantic search through the learner's Ollama server.
#include "commands/shared_args.h"
#include "commands/table.h"
#include "jobs/passage_embedding_job.h"
#include "platform/service_endpoints.h"
#include "retrieval/passages.h"
#include "retrieval/relevance_ranking.h"
#include "retrieval/semantic_search.h"

namespace orvane::commands {
namespace {

constexpr std::string_view kUnknownRanking =
    "The passage ranking must be \"relevance\" or \"keyword\".";

struct PassageRankingArgs {
  std::string ranking;
  static constexpr auto fields = std::tuple{arg("ranking", &PassageRankingArgs::ranking)};
};

struct SemanticSearchArgs {
  bool enabled = false;
  std::optional<std::string> model;
  static constexpr auto fields = std::tuple{arg("enabled", &SemanticSearchArgs::enabled),
                                            arg("model", &SemanticSearchArgs::model)};
};

// The learner's Ollama server as the transport knows it; empty (no semantic
// search) where the transport has no HTTP client.
retrieval::EmbeddingServer embedding_server(const CommandContext& context) {
  if (context.http == nullptr || context.endpoints == nullptr) return {};
  return {.http = context.http,
          .base_url = context.endpoints->base(retrieval::kEmbeddingService).value_or("")};
}

// Without `ranking` the answer is the keyword-count ranking, exactly as it
// always was: scripts and tests compare its scores. "relevance" is the
// study actions' ranking, fused with semantic search when that is on.
Result<Reply> search_local_chunks(CommandContext& context, const SearchArgs& args) {
  std::optional<retrieval::PassageRanking> ranking = retrieval::PassageRanking::kKeyword;
  if (args.ranking) {
    ranking = retrieval::parse_passage_ranking(*args.ranking);
    if (!ranking) return fail(std::string(kUnknownRanking));
  }
  const retrieval::EmbeddingServer server = embedding_server(context);
  return with_library(context, [&](const std::filesystem::path& directory) {
    return retrieval::rank_passages(directory, args.document_id, args.query, args.limit, ranking,
                                    {.embeddings = server.http ? &server : nullptr});
  });
}

Result<Reply> get_semantic_search(CommandContext& context, const NoArgs&) {
  return with_library(context, [&](const std::filesystem::path& directory) {
    return retrieval::load_semantic_search(directory);
  });
}

// Turning it on (or choosing another model) queues the embedding of every
// document's passages that lack a vector for the model.
Result<Reply> set_semantic_search(CommandContext& context, const SemanticSearchArgs& args) {
  return with_library(
      context,
      [&](const std::filesystem::path& directory) -> Result<retrieval::SemanticSearchSettings> {
        auto saved = retrieval::save_semantic_search(
            directory, {.enabled = args.enabled, .model = args.model.value_or("")});
        if (!saved) return saved;
        if (saved->enabled && context.jobs != nullptr) {
          if (auto queued = jobs::queue_passage_embedding(*context.jobs, directory); !queued) {
            return fail(queued.error());
          }
        }
        return saved;
      });
}

Result<Reply> get_passage_ranking(CommandContext& context, const NoArgs&) {
  return with_library(context, [&](const std::filesystem::path& directory) -> Result<std::string> {
    auto ranking = retrieval::load_passage_ranking(directory);
    if (!ranking) return fail(ranking.error());
    return std::string(retrieval::passage_ranking_name(*ranking));
  });
}

Result<Reply> set_passage_ranking(CommandContext& context, const PassageRankingArgs& args) {
  const auto ranking = retrieval::parse_passage_ranking(args.ranking);
  if (!ranking) return fail(std::string(kUnknownRanking));
  return with_library(context, [&](const std::filesystem::path& directory) -> Result<std::string> {
    if (auto saved = retrieval::save_passage_ranking(directory, *ranking); !saved) {
      return fail(saved.error());
    }
    return std::string(retrieval::passage_ranking_name(*ranking));
  });
}

}  // namespace

std::vector<Command> search_commands() {
  return {row<search_local_chunks>("search_local_chunks", "R.ChunkCitation[]"),
          row<get_passage_ranking>("get_passage_ranking", R"("relevance" | "keyword")"),
          row<set_passage_ranking>("set_passage_ranking", R"("relevance" | "keyword")"),
          row<get_semantic_search>("get_semantic_search", "R.SemanticSearchSettings"),
          row<set_semantic_search>("set_semantic_search", "R.SemanticSearchSettings")};
}

}  // namespace orvane::commands
