/*
 * Turns a task and its retrieved passages into a call to an AI service, and turns the service's
 * reply into an answer record. prepare_call normalises the provider, chooses the model, checks the
 * key and builds the user prompt. send_to_service, or stream_grounded_answer, picks the adapter by
 * the service's wire format. provider_answer cleans the reply and estimates tokens.
 * prepare_completion reads the credential store before anything is sent. finish_completion then
 * sends the call and writes the result into the local answer, whose citations stay untouched.
 */
#include "ai/grounded_answer.h"

#include <utility>

#include "ai/answer_streams.h"
#include "ai/catalogue.h"
#include "ai/keys.h"
#include "ai/services.h"
#include "ai/wire_formats.h"
#include "retrieval/local_answers.h"
#include "text/unicode.h"

namespace orvane::ai {
namespace {

constexpr std::string_view kNoPassages = "No document passages are available for this AI request.";
constexpr std::string_view kLocalServiceLabel = "Local AI service.";
constexpr std::string_view kPersonalKeyLabel = "Personal AI key used.";

std::string not_available(std::string_view id) {
  return std::string(id) + " is not available for this AI action yet.";
}

// Fails with the same message for an id with no catalogue entry and for one with no endpoint base
// URL. Otherwise it dispatches on the service's wire format; the Ollama adapter takes no key.
Result<std::string> send_to_service(platform::HttpClient& http,
                                    const platform::ServiceEndpoints& endpoints,
                                    std::string_view id, std::string_view key,
                                    const Exchange& exchange) {
  const AiService* service = find_ai_service(id);
  if (service == nullptr) return fail(not_available(id));
  const auto base = endpoints.base(id);
  if (!base) return fail(not_available(id));
  switch (service->format) {
    case WireFormat::kOpenAiChat: {
      std::optional<std::pair<std::string, std::string>> extra;
      // An extra header is sent only when the catalogue entry names one; an empty header name
      // means none is sent.
      if (!service->extra_header.empty()) {
        extra.emplace(std::string(service->extra_header), std::string(service->extra_header_value));
      }
      return openai_compatible_chat(http, *openai_compatible_endpoint(id, *base), key, exchange,
                                    extra);
    }
    case WireFormat::kAnthropicMessages:
      return anthropic_messages(http, *base, key, exchange);
    case WireFormat::kGeminiGenerateContent:
      return gemini_generate_content(http, *base, key, exchange);
    case WireFormat::kOllamaChat:
      return ollama_chat(http, *base, exchange);
  }
  // Reached only if format holds a value outside the listed enumerators, since every case returns.
  return fail(not_available(id));
}

// The system prompt is the same fixed text for every call; only the model and the user prompt
// vary.
Exchange exchange_of(const PreparedCall& call) {
  return Exchange{
      .model = call.model, .system_prompt = kSystemPrompt, .user_prompt = call.user_prompt};
}

}  // namespace

std::string build_user_prompt(const StudyTask& task,
                              const std::vector<retrieval::ChunkCitation>& passages) {
  std::string prompt =
      "Use only the document sources below. Do not mention source numbers, internal labels, or "
      "citation markers in the final answer.\n"
      "If the sources are insufficient, say what is missing instead of inventing details.\n"
      "\n";
  prompt += "Task: ";
  prompt += text::trim(task.title);
  prompt += '\n';
  prompt += text::trim(task.instruction);
  prompt += "\n\nInput:\n";
  prompt += text::trim(task.input);
  prompt += "\n\nSources:\n";
  // Passages beyond kMaxPromptPassages are dropped in the order given: with 15 passages, only
  // indices 0 to 11 appear.
  const std::size_t count = std::min(passages.size(), kMaxPromptPassages);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& passage = passages[i];
    // A section title that is blank after trimming falls back to the document title. Otherwise the
    // untrimmed section title is used.
    const std::string& section =
        text::trim(passage.section_title).empty() ? passage.document_title : passage.section_title;
    // std::to_string prints the score with six decimals, so a score of 0.5 appears as "0.500000".
    prompt += "Document excerpt | Document: " + passage.document_title + " | Section: " + section +
              " | Chunk: " + std::to_string(passage.chunk_position) +
              " | Score: " + std::to_string(passage.score) + '\n';
    prompt += retrieval::compact_excerpt(passage.text, kMaxPromptExcerpt);
    // Each block ends with an empty line; the lines are joined, so the prompt
    // ends with one line feed after the last excerpt.
    prompt += i + 1 < count ? "\n\n" : "\n";
  }
  return prompt;
}

// Checks run in a fixed order. Missing passages fail before the key is looked at. A blank model
// becomes the service default. A blank key fails for every id except ollama, so an unknown id that
// has a key passes here and fails later as not available.
Result<PreparedCall> prepare_call(const AiRequest& request, const StudyTask& task,
                                  const std::vector<retrieval::ChunkCitation>& passages) {
  if (passages.empty()) return fail(errc::kAiNoPassages, std::string(kNoPassages));
  PreparedCall call;
  call.id = normalize_provider_id(request.provider);
  call.model = std::string(text::trim(request.model));
  // For example, a model of "  " with id "openai" takes the catalogue default, while an unknown id
  // gets "gpt-4o-mini".
  if (call.model.empty()) call.model = default_model(call.id);
  call.key = std::string(text::trim(request.api_key));
  if (call.key.empty() && call.id != kOllama) return fail(missing_key_error(call.id));
  call.user_prompt = build_user_prompt(task, passages);
  return call;
}

// Takes call by value so that id and model can be moved into the answer. Both are read for the
// cost label, the diagnostic and the token estimate before the moves at the end.
ProviderAnswer provider_answer(PreparedCall call, std::string_view reply) {
  ProviderAnswer answer;
  answer.answer = clean_answer_text(reply);
  answer.cost_label = call.id == kOllama ? kLocalServiceLabel : kPersonalKeyLabel;
  answer.diagnostics.push_back({.level = "info",
                                .code = "provider_synthesis",
                                .message = "Answer generated with " + call.model + "."});
  // The input estimate covers the system and user prompts joined by a line feed.
  answer.estimated_input_tokens =
      retrieval::estimate_tokens(std::string(kSystemPrompt) + '\n' + call.user_prompt);
  answer.estimated_output_tokens = retrieval::estimate_tokens(answer.answer);
  answer.provider = std::move(call.id);
  answer.model = std::move(call.model);
  return answer;
}

// The one-shot path: a failure from preparation or from the adapter is passed on unchanged.
Result<ProviderAnswer> generate_grounded_answer(
    platform::HttpClient& http, const platform::ServiceEndpoints& endpoints,
    const AiRequest& request, const StudyTask& task,
    const std::vector<retrieval::ChunkCitation>& passages) {
  auto call = prepare_call(request, task, passages);
  if (!call) return fail(std::move(call.error()));
  auto reply = send_to_service(http, endpoints, call->id, call->key, exchange_of(*call));
  if (!reply) return fail(std::move(reply.error()));
  return provider_answer(std::move(*call), *reply);
}

Result<ProviderAnswer> stream_grounded_answer(platform::HttpClient& http,
                                              const platform::ServiceEndpoints& endpoints,
                                              PreparedCall call, const StreamHooks& hooks) {
  // Repeats the catalogue and endpoint lookups because the streamed request is built from the
  // catalogue entry directly.
  const AiService* service = find_ai_service(call.id);
  if (service == nullptr) return fail(not_available(call.id));
  const auto base = endpoints.base(call.id);
  if (!base) return fail(not_available(call.id));
  const auto request = streamed_request(*service, *base, call.key, exchange_of(call));
  auto reply = receive_answer(http, request, service->format, hooks);
  if (!reply) return fail(std::move(reply.error()));
  ProviderAnswer answer = provider_answer(std::move(call), reply->text);
  // A stopped reply still becomes an answer; the warning goes after the info diagnostic that
  // provider_answer added.
  if (reply->stopped) {
    answer.diagnostics.push_back({.level = "warning",
                                  .code = std::string(kAnswerStoppedCode),
                                  .message = "The answer was stopped before it was complete."});
  }
  return answer;
}

Result<PendingAnswer> prepare_completion(platform::CredentialStore& credentials,
                                         const std::filesystem::path& directory,
                                         const std::optional<std::string>& provider,
                                         const std::optional<std::string>& model,
                                         retrieval::AiAnswer local_answer, const StudyTask& task) {
  // An absent provider defaults to kLocalRetrieval, so std::nullopt and "local_retrieval" take the
  // same path. Only ASCII lower-casing happens here; prepare_call later maps "anthropic" to
  // "claude".
  const std::string_view trimmed = provider ? text::trim(*provider) : kLocalRetrieval;
  if (trimmed.empty()) return PendingAnswer{std::move(local_answer), std::nullopt};
  std::string id = text::ascii_lower(trimmed);
  if (id == kLocalRetrieval) return PendingAnswer{std::move(local_answer), std::nullopt};

  std::string key;
  // Ollama needs no key, so the credential store is not read for it. A failed key load, including
  // a missing key, stops here before prepare_call.
  if (id != kOllama) {
    auto loaded = load_provider_key(credentials, directory, id);
    if (!loaded) return fail(std::move(loaded.error()));
    key = std::move(*loaded);
  }
  const AiRequest request{
      .provider = std::move(id), .model = model.value_or(""), .api_key = std::move(key)};
  // The local answer's citations serve as the passages, so a local answer without citations fails
  // with the no-passages error even when a key exists.
  auto call = prepare_call(request, task, local_answer.citations);
  if (!call) return fail(std::move(call.error()));
  return PendingAnswer{std::move(local_answer), std::move(*call)};
}

Result<retrieval::AiAnswer> finish_completion(platform::HttpClient& http,
                                              const platform::ServiceEndpoints& endpoints,
                                              PendingAnswer pending, const StreamHooks* stream) {
  // With no prepared call, the local answer is returned as it is.
  if (!pending.call) return std::move(pending.local);
  // The lambda chooses streamed or one-shot sending. Both paths end in provider_answer, so the
  // record has the same shape either way.
  auto written = [&]() -> Result<ProviderAnswer> {
    if (stream != nullptr) {
      return stream_grounded_answer(http, endpoints, std::move(*pending.call), *stream);
    }
    auto reply = send_to_service(http, endpoints, pending.call->id, pending.call->key,
                                 exchange_of(*pending.call));
    if (!reply) return fail(std::move(reply.error()));
    return provider_answer(std::move(*pending.call), *reply);
  }();
  if (!written) return fail(std::move(written.error()));

  retrieval::AiAnswer& local_answer = pending.local;
  local_answer.answer = std::move(written->answer);
  // For example, provider "openai" with model "gpt-4o-mini" gives "openai:gpt-4o-mini".
  local_answer.provider = written->provider + ":" + written->model;
  local_answer.estimated_input_tokens = written->estimated_input_tokens;
  local_answer.estimated_output_tokens = written->estimated_output_tokens;
  local_answer.cost_label = std::move(written->cost_label);
  // Diagnostics are replaced, not appended, so any the local answer carried are dropped.
  local_answer.diagnostics = std::move(written->diagnostics);
  return std::move(local_answer);
}

Result<retrieval::AiAnswer> complete_with_ai_service(const AiServices& services,
                                                     const std::filesystem::path& directory,
                                                     const std::optional<std::string>& provider,
                                                     const std::optional<std::string>& model,
                                                     retrieval::AiAnswer local_answer,
                                                     const StudyTask& task) {
  auto pending = prepare_completion(services.credentials, directory, provider, model,
                                    std::move(local_answer), task);
  if (!pending) return fail(std::move(pending.error()));
  // Passing nullptr for stream selects the one-shot path, so the reply arrives in one piece.
  return finish_completion(services.http, services.endpoints, std::move(*pending), nullptr);
}

}  // namespace orvane::ai
