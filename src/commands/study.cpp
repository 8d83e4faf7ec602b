// The five study commands: chat, summary, explanation, translation, quiz.
#include "commands/ai_services.h"
#include "commands/table.h"
#include "retrieval/records.h"
#include "study/study_actions.h"

namespace orvane::commands {
namespace {

struct ChatArgs {
  std::optional<std::string> document_id;
  std::string question;
  std::optional<std::uint64_t> limit;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  static constexpr auto fields =
      std::tuple{arg("documentId", &ChatArgs::document_id), arg("question", &ChatArgs::question),
                 arg("limit", &ChatArgs::limit), arg("provider", &ChatArgs::provider),
                 arg("model", &ChatArgs::model)};
};

struct SummarizeArgs {
  std::string document_id;
  std::optional<std::string> target_language;
  std::optional<std::uint64_t> limit;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  static constexpr auto fields = std::tuple{
      arg("documentId", &SummarizeArgs::document_id),
      arg("targetLanguage", &SummarizeArgs::target_language), arg("limit", &SummarizeArgs::limit),
      arg("provider", &SummarizeArgs::provider), arg("model", &SummarizeArgs::model)};
};

struct ExplainArgs {
  std::string document_id;
  std::string selection;
  std::optional<std::string> target_language;
  std::optional<std::string> explanation_language_mode;
  std::optional<std::uint64_t> limit;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  static constexpr auto fields =
      std::tuple{arg("documentId", &ExplainArgs::document_id),
                 arg("selection", &ExplainArgs::selection),
                 arg("targetLanguage", &ExplainArgs::target_language),
                 arg("explanationLanguageMode", &ExplainArgs::explanation_language_mode),
                 arg("limit", &ExplainArgs::limit),
                 arg("provider", &ExplainArgs::provider),
                 arg("model", &ExplainArgs::model)};
};

struct TranslateArgs {
  std::string document_id;
  std::string selection;
  std::optional<std::string> target_language;
  std::optional<std::uint64_t> limit;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  static constexpr auto fields = std::tuple{arg("documentId", &TranslateArgs::document_id),
                                            arg("selection", &TranslateArgs::selection),
                                            arg("targetLanguage", &TranslateArgs::target_language),
                                            arg("limit", &TranslateArgs::limit),
                                            arg("provider", &TranslateArgs::provider),
                                            arg("model", &TranslateArgs::model)};
};

struct QuizArgs {
  std::string document_id;
  std::optional<std::uint64_t> question_count;
  std::optional<std::string> target_language;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  static constexpr auto fields = std::tuple{
      arg("documentId", &QuizArgs::document_id), arg("questionCount", &QuizArgs::question_count),
      arg("targetLanguage", &QuizArgs::target_language), arg("provider", &QuizArgs::provider),
      arg("model", &QuizArgs::model)};
};

Result<Reply> answer(const Result<retrieval::AiAnswer>& answered) {
  if (!answered) return fail(answered.error());
  return Reply::of(to_json(*answered));
}

Result<Reply> local_document_chat(CommandContext& context, const ChatArgs& args) {
  auto services = ai_services(context);
  if (!services) return fail(services.error());
  return answer(
      study::document_chat(*services, context.library_folder,
                           {.document_id = args.document_id,
                            .question = args.question,
                            .limit = args.limit,
                            .service = {.provider = args.provider, .model = args.model}}));
}

Result<Reply> local_document_summarize(CommandContext& context, const SummarizeArgs& args) {
  auto services = ai_services(context);
  if (!services) return fail(services.error());
  return answer(
      study::document_summary(*services, context.library_folder,
                              {.document_id = args.document_id,
                               .target_language = args.target_language,
                               .limit = args.limit,
                               .service = {.provider = args.provider, .model = args.model}}));
}

Result<Reply> local_document_explain_selection(CommandContext& context, const ExplainArgs& args) {
  auto services = ai_services(context);
  if (!services) return fail(services.error());
  return answer(
      study::explain_selection(*services, context.library_folder,
                               {.document_id = args.document_id,
                                .selection = args.selection,
                                .target_language = args.target_language,
                                .explanation_language_mode = args.explanation_language_mode,
                                .limit = args.limit,
                                .service = {.provider = args.provider, .model = args.model}}));
}

Result<Reply> local_document_translate_selection(CommandContext& context,
                                                 const TranslateArgs& args) {
  auto services = ai_services(context);
  if (!services) return fail(services.error());
  return answer(
      study::translate_selection(*services, context.library_folder,
                                 {.document_id = args.document_id,
                                  .selection = args.selection,
                                  .target_language = args.target_language,
                                  .explanation_language_mode = std::nullopt,
                                  .limit = args.limit,
                                  .service = {.provider = args.provider, .model = args.model}}));
}

Result<Reply> local_document_generate_quiz(CommandContext& context, const QuizArgs& args) {
  auto services = ai_services(context);
  if (!services) return fail(services.error());
  return answer(
      study::generate_quiz(*services, context.library_folder,
                           {.document_id = args.document_id,
                            .target_language = args.target_language,
                            .question_count = args.question_count,
                            .service = {.provider = args.provider, .model = args.model}}));
}

}  // namespace

std::vector<Command> study_commands() {
  return {
      row<local_document_chat>("local_document_chat", "R.AiAnswer"),
      row<local_document_summarize>("local_document_summarize", "R.AiAnswer"),
      row<local_document_explain_selection>("local_document_explain_selection", "R.AiAnswer"),
      row<local_document_translate_selection>("local_document_translate_selection", "R.AiAnswer"),
      row<local_document_generate_quiz>("local_document_generate_quiz", "R.AiAnswer"),
  };
}

}  // namespace orvane::commands
