#include "ai/grounded_answer.h"

#include <utility>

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
  return fail(not_available(id));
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
  const std::size_t count = std::min(passages.size(), kMaxPromptPassages);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& passage = passages[i];
    const std::string& section =
        text::trim(passage.section_title).empty() ? passage.document_title : passage.section_title;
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

Result<ProviderAnswer> generate_grounded_answer(
    platform::HttpClient& http, const platform::ServiceEndpoints& endpoints,
    const AiRequest& request, const StudyTask& task,
    const std::vector<retrieval::ChunkCitation>& passages) {
  if (passages.empty()) return fail(errc::kAiNoPassages, std::string(kNoPassages));
  std::string id = normalize_provider_id(request.provider);
  std::string model(text::trim(request.model));
  if (model.empty()) model = default_model(id);
  const std::string_view key = text::trim(request.api_key);
  if (key.empty() && id != kOllama) return fail(missing_key_error(id));

  const std::string user_prompt = build_user_prompt(task, passages);
  auto reply = send_to_service(
      http, endpoints, id, key,
      Exchange{.model = model, .system_prompt = kSystemPrompt, .user_prompt = user_prompt});
  if (!reply) return fail(std::move(reply.error()));

  ProviderAnswer answer;
  answer.answer = clean_answer_text(*reply);
  answer.cost_label = id == kOllama ? kLocalServiceLabel : kPersonalKeyLabel;
  answer.diagnostics.push_back({.level = "info",
                                .code = "provider_synthesis",
                                .message = "Answer generated with " + model + "."});
  answer.estimated_input_tokens =
      retrieval::estimate_tokens(std::string(kSystemPrompt) + '\n' + user_prompt);
  answer.estimated_output_tokens = retrieval::estimate_tokens(answer.answer);
  answer.provider = std::move(id);
  answer.model = std::move(model);
  return answer;
}

Result<retrieval::AiAnswer> complete_with_ai_service(const AiServices& services,
                                                     const std::filesystem::path& directory,
                                                     const std::optional<std::string>& provider,
                                                     const std::optional<std::string>& model,
                                                     retrieval::AiAnswer local_answer,
                                                     const StudyTask& task) {
  const std::string_view trimmed = provider ? text::trim(*provider) : kLocalRetrieval;
  if (trimmed.empty()) return local_answer;
  std::string id = text::ascii_lower(trimmed);
  if (id == kLocalRetrieval) return local_answer;

  std::string key;
  if (id != kOllama) {
    auto loaded = load_provider_key(services.credentials, directory, id);
    if (!loaded) return fail(std::move(loaded.error()));
    key = std::move(*loaded);
  }
  const AiRequest request{
      .provider = std::move(id), .model = model.value_or(""), .api_key = std::move(key)};
  auto written = generate_grounded_answer(services.http, services.endpoints, request, task,
                                          local_answer.citations);
  if (!written) return fail(std::move(written.error()));

  local_answer.answer = std::move(written->answer);
  local_answer.provider = written->provider + ":" + written->model;
  local_answer.estimated_input_tokens = written->estimated_input_tokens;
  local_answer.estimated_output_tokens = written->estimated_output_tokens;
  local_answer.cost_label = std::move(written->cost_label);
  local_answer.diagnostics = std::move(written->diagnostics);
  return local_answer;
}

}  // namespace orvane::ai
