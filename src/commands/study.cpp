// The five study commands: chat, summary, explanation, translation, quiz.
#include <chrono>

#include "ai/answer_streams.h"
#include "commands/ai_services.h"
#include "commands/event_topics.h"
#include "commands/table.h"
#include "retrieval/records.h"
#include "study/study_actions.h"

namespace orvane::commands {
namespace {

// Arguments of local_document_chat. The fields tuple pairs each JSON key with its member, and only
// question is required, so documentId, limit, provider, model and streamId may each be left out or
// sent as null.
struct ChatArgs {
  std::optional<std::string> document_id;
  std::string question;
  std::optional<std::uint64_t> limit;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> stream_id;
  static constexpr auto fields = std::tuple{arg("documentId", &ChatArgs::document_id),
                                            arg("question", &ChatArgs::question),
                                            arg("limit", &ChatArgs::limit),
                                            arg("provider", &ChatArgs::provider),
                                            arg("model", &ChatArgs::model),
                                            arg("streamId", &ChatArgs::stream_id)};
};

// Arguments of local_document_summarize. Unlike chat, documentId is required here, and a streamId
// switches the reply from one whole answer to a deferred reply with stream events.
struct SummarizeArgs {
  std::string document_id;
  std::optional<std::string> target_language;
  std::optional<std::uint64_t> limit;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> stream_id;
  static constexpr auto fields = std::tuple{arg("documentId", &SummarizeArgs::document_id),
                                            arg("targetLanguage", &SummarizeArgs::target_language),
                                            arg("limit", &SummarizeArgs::limit),
                                            arg("provider", &SummarizeArgs::provider),
                                            arg("model", &SummarizeArgs::model),
                                            arg("streamId", &SummarizeArgs::stream_id)};
};

// Arguments of local_document_explain_selection. It is the only struct with
// explanationLanguageMode, so the translate body sets that request field to nullopt itself.
struct ExplainArgs {
  std::string document_id;
  std::string selection;
  std::optional<std::string> target_language;
  std::optional<std::string> explanation_language_mode;
  std::optional<std::uint64_t> limit;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> stream_id;
  static constexpr auto fields =
      std::tuple{arg("documentId", &ExplainArgs::document_id),
                 arg("selection", &ExplainArgs::selection),
                 arg("targetLanguage", &ExplainArgs::target_language),
                 arg("explanationLanguageMode", &ExplainArgs::explanation_language_mode),
                 arg("limit", &ExplainArgs::limit),
                 arg("provider", &ExplainArgs::provider),
                 arg("model", &ExplainArgs::model),
                 arg("streamId", &ExplainArgs::stream_id)};
};

struct TranslateArgs {
  std::string document_id;
  std::string selection;
  std::optional<std::string> target_language;
  std::optional<std::uint64_t> limit;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> stream_id;
  static constexpr auto fields = std::tuple{arg("documentId", &TranslateArgs::document_id),
                                            arg("selection", &TranslateArgs::selection),
                                            arg("targetLanguage", &TranslateArgs::target_language),
                                            arg("limit", &TranslateArgs::limit),
                                            arg("provider", &TranslateArgs::provider),
                                            arg("model", &TranslateArgs::model),
                                            arg("streamId", &TranslateArgs::stream_id)};
};

// questionCount is optional. Like every optional u64 key, it must be a non-negative integer that
// fits in 64 bits, or the call is refused before the body runs.
struct QuizArgs {
  std::string document_id;
  std::optional<std::uint64_t> question_count;
  std::optional<std::string> target_language;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> stream_id;
  static constexpr auto fields = std::tuple{arg("documentId", &QuizArgs::document_id),
                                            arg("questionCount", &QuizArgs::question_count),
                                            arg("targetLanguage", &QuizArgs::target_language),
                                            arg("provider", &QuizArgs::provider),
                                            arg("model", &QuizArgs::model),
                                            arg("streamId", &QuizArgs::stream_id)};
};

// Both the whole path and the deferred stream path use this, so they give the same reply: the
// service's error passes through unchanged, and a success becomes the AiAnswer's JSON.
Result<Reply> answer(const Result<retrieval::AiAnswer>& answered) {
  if (!answered) return fail(answered.error());
  return Reply::of(to_json(*answered));
}

// The text of a streamed answer as events for the page: at most one per
// kDeltaInterval, each with the text since the one before, numbered from 0.
class DeltaEvents {
 public:
  // call_ is a value member, so the channel is copied and the object keeps working after the
  // caller's channel is gone.
  DeltaEvents(const platform::CallChannel& call, std::string stream_id)
      : call_(call), stream_id_(std::move(stream_id)) {}

  // text: the whole text so far. Only what is new is kept (a long answer is
  // reported often and must not be copied each time).
  void progress(const std::string& text) {
    // seen_ counts the characters already taken. Example: with seen_ at 5, the text "Hello world"
    // (11 characters) appends " world" and sets seen_ to 11. A text no longer than seen_ adds
    // nothing.
    if (text.size() > seen_) {
      pending_.append(text, seen_);
      seen_ = text.size();
    }
    const auto now = std::chrono::steady_clock::now();
    // last_ starts at the clock's epoch, so the first call with new text emits at once. With calls
    // at 0, 20 and 60 ms, the first emits, the second is held in pending_, and the third emits
    // both pieces as one delta.
    if (pending_.empty() || now - last_ < kDeltaInterval) return;
    emit();
    // last_ is set only after an emit, so the interval is measured from the last event sent, not
    // from the last call.
    last_ = now;
  }
  // What is left once the answer ended.
  void flush() {
    // flush ignores the interval so the held tail is never lost, and it continues the same seq
    // numbering.
    if (!pending_.empty()) emit();
  }

 private:
  static constexpr auto kDeltaInterval = std::chrono::milliseconds(50);

  void emit() {
    // The post-increment makes consecutive events carry 0, 1, 2 and so on.
    const Json payload = {{"streamId", stream_id_}, {"seq", seq_++}, {"delta", pending_}};
    pending_.clear();
    // A compact dump. The replace handler substitutes invalid UTF-8 in the answer text instead of
    // throwing from inside the progress callback.
    call_.emit(kStudyStreamTopic, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
  }

  platform::CallChannel call_;
  std::string stream_id_;
  std::uint64_t seq_ = 0;
  std::size_t seen_ = 0;
  std::string pending_;
  std::chrono::steady_clock::time_point last_{};
};

// A study command's body: without a stream id the whole answer here, as
// always; with one, the library and key are read here, in the command
// order, and the service's answer is written beside the command thread
// while its text goes to the page as events.
template <class Request>
Result<Reply> study_reply(
    CommandContext& context, const std::optional<std::string>& stream_id, const Request& request,
    Result<retrieval::AiAnswer> (*whole)(const ai::AiServices&,
                                         const Result<std::filesystem::path>&, const Request&),
    Result<ai::PendingAnswer> (*prepare)(const ai::AiServices&,
                                         const Result<std::filesystem::path>&, const Request&)) {
  // Services are checked first, so a failure here fails both paths before the library folder is
  // read or a stream is registered.
  auto services = ai_services(context);
  if (!services) return fail(services.error());
  // Without a stream id, the answer is computed here, synchronously, and returned whole.
  if (!stream_id) return answer(whole(*services, context.library_folder, request));
  auto pending = prepare(*services, context.library_folder, request);
  if (!pending) return fail(std::move(pending.error()));
  // prepare may already hold a complete local answer. It is returned at once, so no stream is
  // started and no events are sent for that id.
  if (!pending->call) return Reply::of(to_json(pending->local));  // a local answer needs no stream
  // With a stream registry, the id is registered and its stop signal is shared, so the registry
  // can stop this answer. Without one, a private signal is made that nothing else can trigger.
  auto stop = context.call.streams != nullptr ? context.call.streams->start(*stream_id)
                                              : std::make_shared<platform::StopSignal>();
  // Every capture is by value because the deferred step runs after this function returns and must
  // not refer to the context. pending is moved in because it is used only once.
  return Reply::deferred([http = context.http, endpoints = context.endpoints, call = context.call,
                          id = *stream_id, stop, pending = std::move(*pending)]() mutable {
    // events and hooks are locals of the deferred step. The progress callback captures events by
    // reference, which stays valid because finish_completion runs within this same scope.
    DeltaEvents events(call, id);
    const ai::StreamHooks hooks{
        .stop = stop.get(), .progress = [&](const std::string& text) { events.progress(text); }};
    auto answered = ai::finish_completion(*http, *endpoints, std::move(pending), &hooks);
    // The flush comes before finish and before the answer is returned, so the last delta event is
    // emitted ahead of the reply.
    events.flush();
    // The registry is told the id is done, along with the same stop signal that start handed out.
    if (call.streams != nullptr) call.streams->finish(id, stop);
    return answer(answered);
  });
}

// Each body maps its argument struct to a study request and passes the matching whole and prepare
// functions. The provider and model pair becomes the request's service choice.
Result<Reply> local_document_chat(CommandContext& context, const ChatArgs& args) {
  const auto request =
      study::ChatRequest{.document_id = args.document_id,
                         .question = args.question,
                         .limit = args.limit,
                         .service = {.provider = args.provider, .model = args.model}};
  return study_reply(context, args.stream_id, request, &study::document_chat,
                     &study::prepare_document_chat);
}

Result<Reply> local_document_summarize(CommandContext& context, const SummarizeArgs& args) {
  const auto request =
      study::SummaryRequest{.document_id = args.document_id,
                            .target_language = args.target_language,
                            .limit = args.limit,
                            .service = {.provider = args.provider, .model = args.model}};
  return study_reply(context, args.stream_id, request, &study::document_summary,
                     &study::prepare_document_summary);
}

Result<Reply> local_document_explain_selection(CommandContext& context, const ExplainArgs& args) {
  const auto request =
      study::SelectionRequest{.document_id = args.document_id,
                              .selection = args.selection,
                              .target_language = args.target_language,
                              .explanation_language_mode = args.explanation_language_mode,
                              .limit = args.limit,
                              .service = {.provider = args.provider, .model = args.model}};
  return study_reply(context, args.stream_id, request, &study::explain_selection,
                     &study::prepare_explain_selection);
}

Result<Reply> local_document_translate_selection(CommandContext& context,
                                                 const TranslateArgs& args) {
  // Translation reuses SelectionRequest with no explanation mode, since its arguments have none.
  const auto request =
      study::SelectionRequest{.document_id = args.document_id,
                              .selection = args.selection,
                              .target_language = args.target_language,
                              .explanation_language_mode = std::nullopt,
                              .limit = args.limit,
                              .service = {.provider = args.provider, .model = args.model}};
  return study_reply(context, args.stream_id, request, &study::translate_selection,
                     &study::prepare_translate_selection);
}

Result<Reply> local_document_generate_quiz(CommandContext& context, const QuizArgs& args) {
  const auto request =
      study::QuizRequest{.document_id = args.document_id,
                         .target_language = args.target_language,
                         .question_count = args.question_count,
                         .service = {.provider = args.provider, .model = args.model}};
  return study_reply(context, args.stream_id, request, &study::generate_quiz,
                     &study::prepare_generate_quiz);
}

}  // namespace

// The rows are listed in the order they join the table. Each binds a body by template argument and
// names R.AiAnswer as the result type given to the page.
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
