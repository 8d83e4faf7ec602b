// Ranks passages of one document, or of the whole library, against a
// free-text query; reads and sets the ranking the study actions use.
#include "commands/shared_args.h"
#include "commands/table.h"
#include "retrieval/passages.h"
#include "retrieval/relevance_ranking.h"

namespace orvane::commands {
namespace {

constexpr std::string_view kUnknownRanking =
    "The passage ranking must be \"relevance\" or \"keyword\".";

struct PassageRankingArgs {
  std::string ranking;
  static constexpr auto fields = std::tuple{arg("ranking", &PassageRankingArgs::ranking)};
};

// Without `ranking` the answer is the keyword-count ranking, exactly as it
// always was: scripts and tests compare its scores.
Result<Reply> search_local_chunks(CommandContext& context, const SearchArgs& args) {
  std::optional<retrieval::PassageRanking> ranking = retrieval::PassageRanking::kKeyword;
  if (args.ranking) {
    ranking = retrieval::parse_passage_ranking(*args.ranking);
    if (!ranking) return fail(std::string(kUnknownRanking));
  }
  return with_library(context, [&](const std::filesystem::path& directory) {
    return retrieval::rank_passages(directory, args.document_id, args.query, args.limit, ranking);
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
          row<set_passage_ranking>("set_passage_ranking", R"("relevance" | "keyword")")};
}

}  // namespace orvane::commands
