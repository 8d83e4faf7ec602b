/*
 * Builds the study actions: document chat, summary, explanation and translation of a selection,
 * quiz, and flashcard pairs. Each action finds local passages in the library folder, turns them
 * into a local AiAnswer, and hands it with a task title, instruction and input to
 * ai::prepare_completion. The blocking versions then pass that pending answer to
 * ai::finish_completion. The library folder arrives as a Result, so a missing library fails every
 * action, though the two selection actions check their selection first. Passage and question
 * counts are clamped to fixed ranges, and the answer language comes from the request's target
 * language when one is given.
 */
#include "study/study_actions.h"

#include <algorithm>
#include <filesystem>

#include "library/database.h"
#include "retrieval/local_answers.h"
#include "retrieval/passages.h"
#include "retrieval/relevance_ranking.h"
#include "text/unicode.h"

namespace orvane::study {
namespace {

using retrieval::AiAnswer;
using retrieval::ChunkCitation;

constexpr std::uint64_t kSelectionFallbackPassages = 3;

constexpr std::string_view kChatInstruction =
    "Answer the question using only the local document sources.";
// Goes after a sentence naming the answer language; the task's input only asks for a summary.
constexpr std::string_view kSummaryInstruction =
    "Write a concise study summary from the representative substantive excerpts sampled across "
    "the document. Focus on the instructional content and ignore copyright, licensing, "
    "disclaimer, publication, table-of-contents, and other front-matter pages. Structure the "
    "answer with Markdown headings and bullet lists, not numbered section headings. Include the "
    "main ideas, useful terms and any caveats. Do not expose internal source labels or citation "
    "markers.";
constexpr std::string_view kNoSummaryPassages =
    "No indexed passages are available for this document yet. Open the document again and retry "
    "the summary.";
// Goes after the sentence that names the explanation language.
constexpr std::string_view kExplainStyle =
    "Use clear study language, define important terms, preserve nuance, and do not expose "
    "internal source labels or citation markers.";
// Begins mid-sentence: prepare_generate_quiz puts "Create N " in front of it, so 5 questions read
// "Create 5 study quiz questions from ...".
constexpr std::string_view kQuizInstruction =
    "study quiz questions from the substantive document content, not copyright, licensing, "
    "disclaimer, publication, table-of-contents, or front-matter pages. Include the correct "
    "answer and a short explanation for each question. Do not expose internal source labels or "
    "citation markers.";

// generate_card_pairs puts "Create " and the clamped count in front of this text.
constexpr std::string_view kCardPairsInstruction =
    "Write question and answer pairs for flashcards from the substantive content of the local "
    "document sources, not copyright, licensing, table-of-contents or front-matter pages. Each "
    "question asks for one fact or idea and can be answered without seeing the document; each "
    "answer is short. Write every pair as exactly two lines, the question line starting with "
    "\"Q\" and its number and a colon, the answer line starting with \"Answer:\", with an "
    "empty line between pairs, for example:\nQ1: What does mitosis produce?\nAnswer: Two "
    "identical daughter cells.\n\nWrite nothing else: no title, no introduction, no numbering "
    "other than Q1, Q2, and so on, and no source labels or citation markers. Use the language of "
    "the source document.";

// Every action goes through here. It passes the chosen provider and model, with the local answer
// moved in, to ai::prepare_completion.
Result<ai::PendingAnswer> pend(platform::CredentialStore& credentials,
                               const std::filesystem::path& directory, const ServiceChoice& service,
                               AiAnswer local, const ai::StudyTask& task) {
  return ai::prepare_completion(credentials, directory, service.provider, service.model,
                                std::move(local), task);
}

// The target language trimmed, or nothing when it is absent or blank.
std::optional<std::string> trimmed_language(const std::optional<std::string>& language) {
  if (!language) return std::nullopt;
  const std::string_view trimmed = text::trim(*language);
  // For example, " French " gives French, while a blank value gives nothing, so the caller falls
  // back to the document's language.
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Explanations and translations use the language as the page sent it.
std::string selection_language(const std::optional<std::string>& language) {
  // Only blankness is checked. A nonblank value keeps its spaces, so " French" stays as sent, and
  // an absent or blank value becomes English.
  return language && !text::trim(*language).empty() ? *language : std::string("English");
}

// The learner's Ollama server, where semantic search embeds questions.
retrieval::EmbeddingServer embedding_server(const ai::AiServices& services) {
  // With no embedding endpoint configured the base URL is empty. The stored pointer to
  // services.http is valid only while services lives.
  return {.http = &services.http,
          .base_url = services.endpoints.base(retrieval::kEmbeddingService).value_or("")};
}

// The passages nearest the selection; when the search finds none, the
// document's first passages, so that the service still sees some context.
// How the search went (semantic search skipped) is added to notes.
Result<std::vector<ChunkCitation>> context_passages(
    const ai::AiServices& services, const std::filesystem::path& directory,
    const SelectionRequest& request, std::string_view selection,
    std::vector<retrieval::ParseDiagnostic>& notes) {
  const std::optional<std::string> document(request.document_id);
  const retrieval::EmbeddingServer server = embedding_server(services);
  // The limit defaults to the chat limit, and rank_passages writes its notes straight into the
  // caller's vector.
  auto found = retrieval::rank_passages(directory, document, selection,
                                        request.limit.value_or(retrieval::kDefaultChatLimit),
                                        std::nullopt, {.embeddings = &server, .notes = &notes});
  if (!found) return fail(found.error());
  // A non-empty search result is returned as it is. An error from either step fails the action
  // instead of falling back.
  if (!found->empty()) return std::move(*found);
  auto all = retrieval::document_passages(directory, document);
  if (!all) return fail(all.error());
  // A document with ten passages gives its first three, and one with two passages gives both. Each
  // gets score 1 because no search ranked them.
  if (all->size() > kSelectionFallbackPassages) all->resize(kSelectionFallbackPassages);
  for (auto& passage : *all) passage.score = 1;
  return std::move(*all);
}

}  // namespace

Result<ai::PendingAnswer> prepare_document_chat(const ai::AiServices& services,
                                                const Result<std::filesystem::path>& library_folder,
                                                const ChatRequest& request) {
  // A missing library folder fails before any passage is read.
  if (!library_folder) return fail(library_folder.error());
  const std::filesystem::path& directory = *library_folder;
  const retrieval::EmbeddingServer server = embedding_server(services);
  // local_chat_answer does the retrieval and drafts the local answer itself, with the same
  // embedding server the selection actions use.
  auto local =
      retrieval::local_chat_answer(directory, request.document_id, request.question,
                                   request.limit.value_or(retrieval::kDefaultChatLimit), &server);
  if (!local) return fail(local.error());
  return pend(
      services.credentials, directory, request.service, std::move(*local),
      {.title = "Document question", .instruction = kChatInstruction, .input = request.question});
}

Result<ai::PendingAnswer> prepare_document_summary(
    const ai::AiServices& services, const Result<std::filesystem::path>& library_folder,
    const SummaryRequest& request) {
  if (!library_folder) return fail(library_folder.error());
  const std::filesystem::path& directory = *library_folder;
  // An absent limit asks for 12; other values are held to 8..12, so 20 gives 12 and 3 gives 8.
  const std::uint64_t limit = std::clamp<std::uint64_t>(request.limit.value_or(12), 8, 12);
  // No question is searched; representative_passages is asked for limit passages of the whole
  // document.
  auto passages = retrieval::representative_passages(
      directory, std::optional<std::string>(request.document_id), limit);
  if (!passages) return fail(passages.error());
  std::string text = retrieval::local_summary_text(*passages);
  AiAnswer local = retrieval::build_local_answer(std::move(text), std::move(*passages),
                                                 retrieval::kSummaryAction.code,
                                                 retrieval::kSummaryAction.message);
  const auto language = trimmed_language(request.target_language);
  // With a target language the summary is written in it, otherwise in the source document's
  // language. The fixed instruction follows after one space.
  const std::string instruction =
      (language ? "Write the summary in " + *language + "."
                : std::string("Write the summary in the same language as the source document.")) +
      " " + std::string(kSummaryInstruction);
  return pend(services.credentials, directory, request.service, std::move(local),
              {.title = "Document summary",
               .instruction = instruction,
               .input = "Summarize this local document."});
}

Result<ai::PendingAnswer> prepare_explain_selection(
    const ai::AiServices& services, const Result<std::filesystem::path>& library_folder,
    const SelectionRequest& request) {
  // The selection is trimmed and a blank one refused before the library is looked at, so that
  // error wins over a missing library.
  const std::string_view selection = text::trim(request.selection);
  if (selection.empty()) return fail("Select or paste text to explain.");
  if (!library_folder) return fail(library_folder.error());
  const std::filesystem::path& directory = *library_folder;
  std::vector<retrieval::ParseDiagnostic> notes;
  auto passages = context_passages(services, directory, request, selection, notes);
  if (!passages) return fail(passages.error());
  // Case-sensitive on purpose: the page sends exactly "user".
  const std::string sentence =
      request.explanation_language_mode == "user"
          ? "Explain the selected passage in " + selection_language(request.target_language) + "."
          : std::string("Explain the selected passage in the original document language.");
  // local_selection_text reads the passages, so it must run before they are moved into
  // build_local_answer.
  std::string text = retrieval::local_selection_text("Local explanation", selection, *passages);
  AiAnswer local = retrieval::build_local_answer(std::move(text), std::move(*passages),
                                                 retrieval::kExplainAction.code,
                                                 retrieval::kExplainAction.message);
  // Search notes go after build_local_answer, behind any diagnostics it made itself.
  local.diagnostics.insert(local.diagnostics.end(), notes.begin(), notes.end());
  const std::string instruction = sentence + " " + std::string(kExplainStyle);
  return pend(services.credentials, directory, request.service, std::move(local),
              {.title = "Explain selection", .instruction = instruction, .input = selection});
}

Result<ai::PendingAnswer> prepare_translate_selection(
    const ai::AiServices& services, const Result<std::filesystem::path>& library_folder,
    const SelectionRequest& request) {
  const std::string_view selection = text::trim(request.selection);
  if (selection.empty()) return fail("Select or paste text to translate.");
  // Unlike an explanation, a translation always names a language, and that language is English
  // when none is sent.
  const std::string language = selection_language(request.target_language);
  if (!library_folder) return fail(library_folder.error());
  const std::filesystem::path& directory = *library_folder;
  std::vector<retrieval::ParseDiagnostic> notes;
  auto passages = context_passages(services, directory, request, selection, notes);
  if (!passages) return fail(passages.error());
  std::string text = retrieval::local_selection_text("Local translation target: " + language,
                                                     selection, *passages);
  AiAnswer local = retrieval::build_local_answer(std::move(text), std::move(*passages),
                                                 retrieval::kTranslateAction.code,
                                                 retrieval::kTranslateAction.message);
  local.diagnostics.insert(local.diagnostics.end(), notes.begin(), notes.end());
  const std::string instruction =
      "Translate the selected passage into " + language +
      ". Preserve meaning, terms and structure. Add brief notes only when the document context "
      "changes the translation. Do not expose internal source labels or citation markers.";
  return pend(services.credentials, directory, request.service, std::move(local),
              {.title = "Translate selection", .instruction = instruction, .input = selection});
}

Result<ai::PendingAnswer> prepare_generate_quiz(const ai::AiServices& services,
                                                const Result<std::filesystem::path>& library_folder,
                                                const QuizRequest& request) {
  // An absent count asks for 5 questions; other counts are held to 1..20.
  const std::uint64_t count = std::clamp<std::uint64_t>(request.question_count.value_or(5), 1, 20);
  if (!library_folder) return fail(library_folder.error());
  const std::filesystem::path& directory = *library_folder;
  // Three passages per question within 8..24: 5 questions ask for 15, 2 ask for 6, which becomes
  // 8, and 20 ask for 60, which becomes 24.
  const std::uint64_t limit = std::clamp<std::uint64_t>(count * 3, 8, 24);
  auto passages = retrieval::representative_passages(
      directory, std::optional<std::string>(request.document_id), limit);
  if (!passages) return fail(passages.error());
  // The local quiz uses the same passages and the clamped count the service is asked for.
  std::string text = retrieval::local_quiz_text(*passages, count);
  AiAnswer local =
      retrieval::build_local_answer(std::move(text), std::move(*passages),
                                    retrieval::kQuizAction.code, retrieval::kQuizAction.message);
  const auto language = trimmed_language(request.target_language);
  const std::string sentence =
      language ? "Write the quiz questions, answers and explanations in " + *language + "."
               : std::string(
                     "Write the quiz questions, answers and explanations in the same "
                     "language as the source document.");
  const std::string n = std::to_string(count);
  // For a count of 5, the language sentence is followed by "Create 5 study quiz questions from
  // ...".
  const std::string instruction = sentence + " Create " + n + " " + std::string(kQuizInstruction);
  const std::string input =
      "Generate " + n +
      " quiz questions from the main instructional content of this local document.";
  return pend(services.credentials, directory, request.service, std::move(local),
              {.title = "Generate quiz", .instruction = instruction, .input = input});
}

namespace {
// A failed preparation passes its error through unchanged. Otherwise finish_completion runs on the
// pending answer within this call.
Result<AiAnswer> finish_now(const ai::AiServices& services, Result<ai::PendingAnswer> pending) {
  if (!pending) return fail(std::move(pending.error()));
  return ai::finish_completion(services.http, services.endpoints, std::move(*pending), nullptr);
}
}  // namespace

// Prepares and completes in one call; the four functions below follow the same pattern for their
// own action.
Result<AiAnswer> document_chat(const ai::AiServices& services,
                               const Result<std::filesystem::path>& library_folder,
                               const ChatRequest& request) {
  return finish_now(services, prepare_document_chat(services, library_folder, request));
}

Result<AiAnswer> document_summary(const ai::AiServices& services,
                                  const Result<std::filesystem::path>& library_folder,
                                  const SummaryRequest& request) {
  return finish_now(services, prepare_document_summary(services, library_folder, request));
}

Result<AiAnswer> explain_selection(const ai::AiServices& services,
                                   const Result<std::filesystem::path>& library_folder,
                                   const SelectionRequest& request) {
  return finish_now(services, prepare_explain_selection(services, library_folder, request));
}

Result<AiAnswer> translate_selection(const ai::AiServices& services,
                                     const Result<std::filesystem::path>& library_folder,
                                     const SelectionRequest& request) {
  return finish_now(services, prepare_translate_selection(services, library_folder, request));
}

Result<AiAnswer> generate_quiz(const ai::AiServices& services,
                               const Result<std::filesystem::path>& library_folder,
                               const QuizRequest& request) {
  return finish_now(services, prepare_generate_quiz(services, library_folder, request));
}

Result<AiAnswer> generate_card_pairs(const ai::AiServices& services,
                                     const Result<std::filesystem::path>& library_folder,
                                     const CardPairsRequest& request) {
  // An absent count asks for 10 pairs; other counts are held to 1..30.
  const std::uint64_t count = std::clamp<std::uint64_t>(request.count.value_or(10), 1, 30);
  if (!library_folder) return fail(library_folder.error());
  const std::filesystem::path& directory = *library_folder;
  auto passages =
      retrieval::representative_passages(directory, std::optional<std::string>(request.document_id),
                                         std::clamp<std::uint64_t>(count * 2, 8, 40));
  if (!passages) return fail(passages.error());
  // The local draft reuses the quiz text and the quiz action's code and message.
  std::string text = retrieval::local_quiz_text(*passages, count);
  AiAnswer local =
      retrieval::build_local_answer(std::move(text), std::move(*passages),
                                    retrieval::kQuizAction.code, retrieval::kQuizAction.message);
  const std::string n = std::to_string(count);
  // No target language is read here; the fixed instruction itself asks for the source document's
  // language.
  const std::string instruction = "Create " + n + " " + std::string(kCardPairsInstruction);
  const std::string input = "Write " + n + " flashcard question and answer pairs.";
  // Flashcards have no separate prepare step, so pending and finishing both happen in this call.
  return finish_now(services,
                    pend(services.credentials, directory, request.service, std::move(local),
                         {.title = "Flashcards", .instruction = instruction, .input = input}));
}

}  // namespace orvane::study
