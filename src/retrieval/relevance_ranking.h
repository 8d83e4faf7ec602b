// Passages ranked by relevance: BM25 over the relevance index
// (library/passage_index.h), the section title weighing more than the text,
// and the choice between it and the classic keyword-count ranking
// (passages.h) that the study actions make.
//
// Results are the same records as the classic ranking's, in the same order
// rules: score descending (here the BM25 score scaled by 1000 and rounded,
// at least 1), then document title (bytes) ascending, then position
// ascending. The query is cut into words by the index's own tokenizer in the
// question's language (guessed from its text) and in the languages of the
// documents searched, stop words dropped; a passage matches when it holds
// any of them. A query without words gives an empty list.
//
// Each call opens its own connection and changes nothing beyond what
// opening writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/sqlite.h"
#include "result.h"
#include "retrieval/records.h"
#include "retrieval/semantic_search.h"

namespace orvane::retrieval {

enum class PassageRanking { kRelevance, kKeyword };

// The learner's choice, in local_settings; relevance when never set.
inline constexpr std::string_view kPassageRankingSetting = "retrieval.passage_ranking";

// "relevance" or "keyword"; none for anything else.
std::optional<PassageRanking> parse_passage_ranking(std::string_view name);
std::string_view passage_ranking_name(PassageRanking ranking);

Result<PassageRanking> load_passage_ranking(const std::filesystem::path& directory);
Result<void> save_passage_ranking(const std::filesystem::path& directory, PassageRanking ranking);

// The words of a question as the index knows them, for the given languages
// (empty: unstemmed), distinct, in order of first appearance.
std::vector<std::string> relevance_terms(std::string_view query,
                                         const std::vector<std::string>& languages);

// BM25 ranking over the index on the caller's connection; none when a
// document in scope is not in the index yet (the caller then ranks by
// keyword counts).
Result<std::optional<std::vector<ChunkCitation>>> search_relevant_passages(
    library::Database& db, const std::optional<std::string>& document_id, std::string_view query,
    std::optional<std::uint64_t> limit);

// What ranking may use beyond the library folder: the embedding server for
// semantic search (none: BM25 alone, whatever the setting), and where notes
// on how the passages were found go (none: dropped).
struct RankingServices {
  const EmbeddingServer* embeddings = nullptr;
  std::vector<library::ParseDiagnostic>* notes = nullptr;
};

// Codes of the notes: semantic search is on but was not used for this
// question, and the passages were ranked by BM25 alone.
inline constexpr std::string_view kSemanticSearchUnavailable = "semantic_search_unavailable";
inline constexpr std::string_view kSemanticSearchPending = "semantic_search_pending";

// The passages a study action stands on: `ranking`, or the learner's setting
// when absent; relevance falls back to the keyword counts while the index is
// not ready for the documents in scope. With semantic search on and an
// embedding server given, BM25's list and the passages nearest the
// question's vector are fused by reciprocal rank (semantic_search.h; `score`
// the fused score times a million); a server that is stopped, lacks the
// model or answers nonsense leaves BM25's list and a note, never an error.
// A query without words gives an empty list either way. Fails with
// kQueryTooLarge above kMaxQueryBytes.
Result<std::vector<ChunkCitation>> rank_passages(const std::filesystem::path& directory,
                                                 const std::optional<std::string>& document_id,
                                                 std::string_view query,
                                                 std::optional<std::uint64_t> limit,
                                                 std::optional<PassageRanking> ranking = {},
                                                 const RankingServices& services = {});

}  // namespace orvane::retrieval
