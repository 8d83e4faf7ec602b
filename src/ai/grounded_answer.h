// Turns a finished local answer into one written by an AI service: decides
// whether a service is used at all, fetches its key, builds the grounded
// prompts from the task and the retrieved passages, sends them through the
// service's adapter, cleans the reply and accounts for it.
//
// The prompts confine the service to the supplied passages and forbid source
// labels; clean_answer_text removes any that remain. Nothing is cached: each
// call builds its prompts afresh. Blocks its caller for up to the adapter's
// 45-second time-out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/credential_store.h"
#include "platform/http_client.h"
#include "platform/service_endpoints.h"
#include "result.h"
#include "retrieval/records.h"

namespace orvane::ai {

struct StreamHooks;

// The platform services a completion needs; owned by the caller, which
// keeps them alive for the call.
struct AiServices {
  platform::CredentialStore& credentials;
  platform::HttpClient& http;
  const platform::ServiceEndpoints& endpoints;
};

// What a study action asks of the service.
struct StudyTask {
  std::string_view title;        // a short task name
  std::string_view instruction;  // what to produce
  std::string_view input;        // the question, the selection or a fixed request
};

struct AiRequest {
  std::string provider;  // as chosen, trimmed and lower-cased
  std::string model;     // may be empty: the service's default
  std::string api_key;   // empty for Ollama
};

struct ProviderAnswer {
  std::string answer;
  std::string provider;  // normalised id
  std::string model;
  std::string cost_label;
  std::vector<retrieval::ParseDiagnostic> diagnostics;
  std::int64_t estimated_input_tokens = 0;
  std::int64_t estimated_output_tokens = 0;
};

inline constexpr std::size_t kMaxPromptPassages = 12;
inline constexpr std::size_t kMaxPromptExcerpt = 1400;

inline constexpr std::string_view kSystemPrompt =
    "You are Orvane Tutor, a local-first study assistant. Answer clearly and stay grounded in "
    "the provided sources. Do not expose internal source labels or citation markers in the final "
    "answer. Format mathematics as LaTeX: use $...$ for inline math and $$...$$ for displayed "
    "equations. Put code in fenced ``` blocks.";

// The user prompt: the grounding rules, the task, the input and one source
// block for each of the first 12 passages; ends with a line feed.
std::string build_user_prompt(const StudyTask& task,
                              const std::vector<retrieval::ChunkCitation>& passages);

// Removes bracketed source markers such as "[S2, S4]" and the space left
// before punctuation. Other bracketed text stays; nothing is trimmed.
std::string clean_answer_text(std::string_view text);

// The service's answer for the task over the passages. Errors: "No document
// passages are available for this AI request.", "No AI key saved for {id}.",
// "{id} is not available for this AI action yet." and the adapter's texts.
Result<ProviderAnswer> generate_grounded_answer(
    platform::HttpClient& http, const platform::ServiceEndpoints& endpoints,
    const AiRequest& request, const StudyTask& task,
    const std::vector<retrieval::ChunkCitation>& passages);

// A service call made ready on the caller's thread (key loaded, model
// chosen, prompt built), to be sent later, possibly on another thread.
struct PreparedCall {
  std::string id;  // normalised
  std::string model;
  std::string key;  // empty for Ollama
  std::string user_prompt;
};

// A local answer and, when a service is to write it, the call that will.
struct PendingAnswer {
  retrieval::AiAnswer local;
  std::optional<PreparedCall> call;  // none: local is the answer
};

// The diagnostic code of an answer the learner stopped.
inline constexpr std::string_view kAnswerStoppedCode = "answer_stopped";

// The part of complete_with_ai_service that reads the credential store and
// the library, with its errors; sends nothing.
Result<PendingAnswer> prepare_completion(platform::CredentialStore& credentials,
                                         const std::filesystem::path& directory,
                                         const std::optional<std::string>& provider,
                                         const std::optional<std::string>& model,
                                         retrieval::AiAnswer local_answer, const StudyTask& task);

// The rest: sends the call and assembles the record. With stream, the
// streamed request is sent instead and its progress reported; a stopped
// answer keeps the text written so far, cleaned, with the kAnswerStoppedCode
// diagnostic after the others. For the same service text, the record is
// the same either way.
Result<retrieval::AiAnswer> finish_completion(platform::HttpClient& http,
                                              const platform::ServiceEndpoints& endpoints,
                                              PendingAnswer pending, const StreamHooks* stream);

// The local answer completed by the chosen service: answer text, provider
// ("{id}:{model}"), token estimates, cost label and diagnostic replaced, the
// citations kept. An absent, blank or "local_retrieval" provider returns the
// local answer unchanged. On any error the local answer is dropped.
Result<retrieval::AiAnswer> complete_with_ai_service(const AiServices& services,
                                                     const std::filesystem::path& directory,
                                                     const std::optional<std::string>& provider,
                                                     const std::optional<std::string>& model,
                                                     retrieval::AiAnswer local_answer,
                                                     const StudyTask& task);

}  // namespace orvane::ai
