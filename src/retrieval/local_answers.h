// Answers built without any AI service: short fixed-format texts quoted from
// the passages retrieval chose, wrapped in an AiAnswer. Every study action
// produces one first; an AI service, when chosen, completes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"
#include "retrieval/records.h"
#include "retrieval/semantic_search.h"

namespace orvane::retrieval {

inline constexpr std::string_view kLocalProvider = "local_retrieval";
inline constexpr std::string_view kLocalCostLabel = "No external AI service used.";
inline constexpr std::uint64_t kDefaultChatLimit = 6;

// The identity (diagnostic code and message) of each local action.
struct LocalAction {
  std::string_view code;
  std::string_view message;
};
inline constexpr LocalAction kChatAction{"local_retrieval_only",
                                         "Answer prepared from indexed document passages."};
inline constexpr LocalAction kSummaryAction{
    "local_summary",
    "Summary prepared from representative substantive passages sampled across the indexed "
    "document."};
inline constexpr LocalAction kQuizAction{"local_quiz",
                                         "Quiz prepared from indexed document passages."};
inline constexpr LocalAction kExplainAction{
    "local_explain_selection",
    "Explanation prepared from the selected text and nearby document passages."};
inline constexpr LocalAction kTranslateAction{
    "local_translate_selection",
    "Translation prepared from the selected text and nearby document passages."};

// Word count (runs of non-white-space), saturated at the int64 maximum.
std::int64_t estimate_tokens(std::string_view text);

// White space collapsed to single spaces; cut to `maximum` characters (with
// trailing white space dropped and "..." appended) when longer.
std::string compact_excerpt(std::string_view text, std::size_t maximum);

// The local AiAnswer: provider "local_retrieval", the passages as citations,
// input estimate over the passages' full texts, one "info" diagnostic.
AiAnswer build_local_answer(std::string text, std::vector<ChunkCitation> passages,
                            std::string_view code, std::string_view message);

// The chat text for a question and the passages its search returned.
std::string local_chat_text(std::string_view question, const std::vector<ChunkCitation>& passages);

// Searches for the question (limit 6 when absent; the learner's passage
// ranking, rank_passages, semantic search through `embeddings` when given
// and on) and answers from the passages, the search's notes after the
// answer's own diagnostic; the search's error is returned unchanged.
Result<AiAnswer> local_chat_answer(const std::filesystem::path& directory,
                                   const std::optional<std::string>& document_id,
                                   std::string_view question, std::optional<std::uint64_t> limit,
                                   const EmbeddingServer* embeddings = nullptr);

std::string local_summary_text(const std::vector<ChunkCitation>& passages);
std::string local_quiz_text(const std::vector<ChunkCitation>& passages, std::size_t question_count);
std::string local_selection_text(std::string_view heading, std::string_view selection,
                                 const std::vector<ChunkCitation>& passages);

}  // namespace orvane::retrieval
