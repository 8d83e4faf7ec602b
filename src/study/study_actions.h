// The five study actions: a free question, a summary, the explanation and
// the translation of a selected passage, and a quiz. Each chooses passages
// from the library, builds a complete local answer from them without any
// service, and, when the request names an AI service, has the service write
// the answer over the same passages (the citations stay those of the local
// answer). Nothing is written to the library.
//
// Each call resolves the library directory itself and runs to completion on
// the caller's thread: up to the service's 45-second time-out. The prepare_
// forms stop before the service is called: they read the library and the
// credential store (and, with semantic search on, have the learner's Ollama
// embed the question or selection), and leave the call
// (ai::finish_completion) to be sent on another thread, streamed or whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ai/grounded_answer.h"
#include "result.h"
#include "retrieval/records.h"

namespace orvane::study {

// The service part of every request: no provider (or a blank one, or
// "local_retrieval") keeps the local answer; no model means the service's
// default.
struct ServiceChoice {
  std::optional<std::string> provider;
  std::optional<std::string> model;
};

struct ChatRequest {
  std::optional<std::string> document_id;  // none: the whole library
  std::string question;                    // used unchanged
  std::optional<std::uint64_t> limit;      // passages asked of the search; 6 when absent
  ServiceChoice service;
};

struct SummaryRequest {
  std::string document_id;
  std::optional<std::string> target_language;  // none or blank: the document's own
  std::optional<std::uint64_t> limit;          // 12 when absent, else clamped to 8..12
  ServiceChoice service;
};

struct SelectionRequest {
  std::string document_id;
  std::string selection;  // trimmed before use; blank is refused
  std::optional<std::string> target_language;
  // Explanations only: exactly "user" answers in the target language.
  std::optional<std::string> explanation_language_mode;
  std::optional<std::uint64_t> limit;  // passages asked of the search; 6 when absent
  ServiceChoice service;
};

struct QuizRequest {
  std::string document_id;
  std::optional<std::string> target_language;   // none or blank: the document's own
  std::optional<std::uint64_t> question_count;  // 5 when absent, else clamped to 1..20
  ServiceChoice service;
};

struct CardPairsRequest {
  std::string document_id;
  std::optional<std::uint64_t> count;  // 10 when absent, else clamped to 1..30
  ServiceChoice service;
};

Result<retrieval::AiAnswer> document_chat(const ai::AiServices& services,
                                          const Result<std::filesystem::path>& library_folder,
                                          const ChatRequest& request);
Result<retrieval::AiAnswer> document_summary(const ai::AiServices& services,
                                             const Result<std::filesystem::path>& library_folder,
                                             const SummaryRequest& request);
Result<retrieval::AiAnswer> explain_selection(const ai::AiServices& services,
                                              const Result<std::filesystem::path>& library_folder,
                                              const SelectionRequest& request);
Result<retrieval::AiAnswer> translate_selection(const ai::AiServices& services,
                                                const Result<std::filesystem::path>& library_folder,
                                                const SelectionRequest& request);
Result<retrieval::AiAnswer> generate_quiz(const ai::AiServices& services,
                                          const Result<std::filesystem::path>& library_folder,
                                          const QuizRequest& request);

Result<ai::PendingAnswer> prepare_document_chat(const ai::AiServices& services,
                                                const Result<std::filesystem::path>& library_folder,
                                                const ChatRequest& request);
Result<ai::PendingAnswer> prepare_document_summary(
    const ai::AiServices& services, const Result<std::filesystem::path>& library_folder,
    const SummaryRequest& request);
Result<ai::PendingAnswer> prepare_explain_selection(
    const ai::AiServices& services, const Result<std::filesystem::path>& library_folder,
    const SelectionRequest& request);
Result<ai::PendingAnswer> prepare_translate_selection(
    const ai::AiServices& services, const Result<std::filesystem::path>& library_folder,
    const SelectionRequest& request);
Result<ai::PendingAnswer> prepare_generate_quiz(const ai::AiServices& services,
                                                const Result<std::filesystem::path>& library_folder,
                                                const QuizRequest& request);

// Question-and-answer pairs for flashcards, one per line pair ("Q{n}: ...",
// "Answer: ..."): the local quiz's text without a service, else the
// service's answer to an instruction of our own (the quiz's stays as it is).
Result<retrieval::AiAnswer> generate_card_pairs(const ai::AiServices& services,
                                                const Result<std::filesystem::path>& library_folder,
                                                const CardPairsRequest& request);

}  // namespace orvane::study
