/*
 * Builds the fixed-format answers given when no AI service is used. Each text function turns
 * ranked passages into numbered quotes, using excerpts that collapse white space and stop at a
 * character cap. build_local_answer wraps the text and passages into an AiAnswer, with word-count
 * token estimates and one "info" diagnostic. local_chat_answer runs the whole path: it ranks
 * passages with rank_passages, builds the chat text, widens the input estimate to cover the
 * question, and appends the search's notes after the answer's own diagnostic. Every token count
 * saturates at the int64 maximum instead of wrapping.
 */
#include "retrieval/local_answers.h"

#include <limits>

#include "retrieval/passages.h"
#include "retrieval/ranking.h"
#include "retrieval/relevance_ranking.h"
#include "text/unicode.h"

namespace orvane::retrieval {
namespace {

// Per-text caps: how many passages are quoted, and how many characters each excerpt keeps before
// "..." is added. The quiz takes its question count from its caller instead of a constant here.
constexpr std::size_t kChatQuotes = 3;
constexpr std::size_t kChatExcerpt = 360;
constexpr std::size_t kSummaryQuotes = 5;
constexpr std::size_t kSummaryExcerpt = 320;
constexpr std::size_t kQuizExcerpt = 260;
constexpr std::size_t kSelectionExcerpt = 700;
constexpr std::size_t kSelectionQuotes = 3;
constexpr std::size_t kContextExcerpt = 260;

// Ceiling for every token estimate, so sums of very large counts stay positive.
constexpr std::int64_t kMaxTokens = std::numeric_limits<std::int64_t>::max();

// Both operands here are non-negative counts, so kMaxTokens - b cannot overflow. For example, a =
// kMaxTokens - 1 and b = 5 gives kMaxTokens - 5 < a, so the result is kMaxTokens rather than a
// wrapped negative.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  return a > kMaxTokens - b ? kMaxTokens : a + b;
}

std::int64_t passage_tokens(const std::vector<ChunkCitation>& passages) {
  // The texts joined with line feeds: the feeds only separate words, so the
  // count is the sum of the counts.
  std::int64_t total = 0;
  for (const auto& passage : passages) total = saturating_add(total, estimate_tokens(passage.text));
  return total;
}

// A section title that is empty or only white space falls back to the document title; a title of "
// " shows as "Fallback Book" in the tests. The result refers into the passage, so the passage must
// outlive it.
const std::string& passage_title(const ChunkCitation& passage) {
  return text::trim(passage.section_title).empty() ? passage.document_title : passage.section_title;
}

// Puts line feeds only between lines, never after the last, so an empty string in the vector
// becomes a blank line.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

// count_words returns a size_t, which can exceed the int64 range, so it is clamped before the
// conversion.
std::int64_t estimate_tokens(std::string_view text) {
  const std::size_t words = text::count_words(text);
  return words > static_cast<std::size_t>(kMaxTokens) ? kMaxTokens
                                                      : static_cast<std::int64_t>(words);
}

// Walks the text one code point at a time and counts characters, not bytes. A run of white space
// becomes a single space, which is emitted only before the next visible character, so leading and
// trailing white space vanish. The whole collapsed text is built first; `cut` records where the
// character at index `maximum` began.
std::string compact_excerpt(std::string_view text, std::size_t maximum) {
  std::string collapsed;
  collapsed.reserve(text.size());
  std::size_t chars = 0;
  std::size_t cut = std::string::npos;  // byte length of the first `maximum` characters
  bool pending_space = false;
  std::size_t i = 0;
  auto append_char = [&](std::string_view piece) {
    // Fires once, just before the (maximum+1)th character is appended, so `cut` is the byte length
    // of the first `maximum` characters. With maximum 0 it fires on the first character and `cut`
    // is 0, giving "...".
    if (chars == maximum) cut = collapsed.size();
    collapsed += piece;
    ++chars;
  };
  while (i < text.size()) {
    const std::size_t at = i;
    const std::int32_t c = text::next_code_point(text, i);
    if (c >= 0 && text::is_white_space(static_cast<char32_t>(c))) {
      // Only marks a space when something is already emitted, so white space at the start never
      // yields a leading space.
      pending_space = !collapsed.empty();
      continue;
    }
    if (pending_space) {
      append_char(" ");
      pending_space = false;
    }
    append_char(text.substr(at, i - at));
  }
  // Text at or under the cap comes back whole with no ellipsis, and `cut` is left unused.
  if (chars <= maximum) return collapsed;
  // The cut may land just after a collapsed space. For example, "one two three" with maximum 8
  // keeps "one two ", and trim_end drops the space before "..." is added.
  std::string out(text::trim_end(std::string_view(collapsed).substr(0, cut)));
  out += "...";
  return out;
}

// Both estimates are word counts. The input side sums the passages' full texts, not the shorter
// excerpts quoted in the answer.
AiAnswer build_local_answer(std::string text, std::vector<ChunkCitation> passages,
                            std::string_view code, std::string_view message) {
  AiAnswer answer;
  answer.estimated_input_tokens = passage_tokens(passages);
  // Measured before the move on the next line, which leaves `text` in a moved-from state.
  answer.estimated_output_tokens = estimate_tokens(text);
  answer.answer = std::move(text);
  answer.citations = std::move(passages);
  answer.provider = kLocalProvider;
  answer.cost_label = kLocalCostLabel;
  answer.diagnostics.push_back({"info", std::string(code), std::string(message)});
  return answer;
}

// The terms check runs before the empty check, so a question with no terms gets the "ask" message
// even when passages exist. Only the first kChatQuotes passages are quoted, although the caller
// may still cite all of them.
std::string local_chat_text(std::string_view question, const std::vector<ChunkCitation>& passages) {
  if (query_terms(question).empty()) {
    return "Ask a more specific question so Orvane Tutor can search the document passages.";
  }
  if (passages.empty()) {
    return "No matching document passages were found. Open the document again or try a more "
           "specific question.";
  }
  std::vector<std::string> lines = {"Based on the document, the most relevant passages are:", ""};
  for (std::size_t i = 0; i < passages.size() && i < kChatQuotes; ++i) {
    lines.push_back(std::to_string(i + 1) + ". " + passage_title(passages[i]) + ": " +
                    compact_excerpt(passages[i].text, kChatExcerpt));
  }
  lines.push_back("");
  lines.push_back("Choose an AI service for a more polished answer with source references.");
  return join_lines(lines);
}

// The error from rank_passages is returned as is. On success, the citations hold every ranked
// passage, while the text quotes at most three of them.
Result<AiAnswer> local_chat_answer(const std::filesystem::path& directory,
                                   const std::optional<std::string>& document_id,
                                   std::string_view question, std::optional<std::uint64_t> limit,
                                   const EmbeddingServer* embeddings) {
  std::vector<ParseDiagnostic> notes;
  // An absent limit becomes kDefaultChatLimit (6). The notes vector collects the search's
  // diagnostics, which are appended after the answer's own.
  auto passages = rank_passages(directory, document_id, question, limit.value_or(kDefaultChatLimit),
                                std::nullopt, {.embeddings = embeddings, .notes = &notes});
  if (!passages) return fail(passages.error());
  std::string text = local_chat_text(question, *passages);
  // Computed before the passages are moved into the answer. For example, "Neural?" (1 word) plus
  // five three-word passages gives 16.
  const std::int64_t input = saturating_add(estimate_tokens(question), passage_tokens(*passages));
  AiAnswer answer = build_local_answer(std::move(text), std::move(*passages), kChatAction.code,
                                       kChatAction.message);
  // Replaces the passages-only estimate set by build_local_answer, so the question's words are
  // counted too.
  answer.estimated_input_tokens = input;
  // Appended after the action's "info" entry, so diagnostics[0] is always the action's own
  // diagnostic.
  answer.diagnostics.insert(answer.diagnostics.end(), notes.begin(), notes.end());
  return answer;
}

// Quotes up to five passages without titles. Empty input gets a retry message instead of a header.
std::string local_summary_text(const std::vector<ChunkCitation>& passages) {
  if (passages.empty()) {
    return "No indexed passages are available for this document yet. Open the document again and "
           "retry the summary.";
  }
  std::vector<std::string> lines = {"Local extractive summary:", ""};
  for (std::size_t i = 0; i < passages.size() && i < kSummaryQuotes; ++i) {
    lines.push_back(std::to_string(i + 1) + ". " +
                    compact_excerpt(passages[i].text, kSummaryExcerpt));
  }
  lines.push_back("");
  lines.push_back("Choose an AI service for a more polished study summary with source references.");
  return join_lines(lines);
}

// Each passage gives one title-based question, its excerpt as the answer, and a blank line, so the
// closing line always follows a blank. A question_count of 0 leaves only the header and the
// closing line.
std::string local_quiz_text(const std::vector<ChunkCitation>& passages,
                            std::size_t question_count) {
  if (passages.empty()) {
    return "No indexed passages are available for quiz generation yet. Open the document again "
           "and retry.";
  }
  std::vector<std::string> lines = {"Local extractive quiz:", ""};
  for (std::size_t i = 0; i < passages.size() && i < question_count; ++i) {
    lines.push_back("Q" + std::to_string(i + 1) + ": What is the key idea in " +
                    passage_title(passages[i]) + "?");
    lines.push_back("Answer: " + compact_excerpt(passages[i].text, kQuizExcerpt));
    lines.push_back("");
  }
  lines.push_back("Choose an AI service for richer questions, answer choices and explanations.");
  return join_lines(lines);
}

// The heading gets ":" appended, and the selection is excerpted at 700 characters and always shown
// first. Context passages follow, capped at three.
std::string local_selection_text(std::string_view heading, std::string_view selection,
                                 const std::vector<ChunkCitation>& passages) {
  std::vector<std::string> lines = {std::string(heading) + ":",
                                    compact_excerpt(selection, kSelectionExcerpt), ""};
  if (passages.empty()) {
    lines.push_back("No nearby indexed passages were found for additional context.");
  } else {
    lines.push_back("Closest document context:");
    for (std::size_t i = 0; i < passages.size() && i < kSelectionQuotes; ++i) {
      lines.push_back(std::to_string(i + 1) + ". " +
                      compact_excerpt(passages[i].text, kContextExcerpt));
    }
  }
  lines.push_back("");
  lines.push_back("Choose an AI service for a more polished explanation or translation.");
  return join_lines(lines);
}

}  // namespace orvane::retrieval
