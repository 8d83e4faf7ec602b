// The five study actions over a real library, locally and through a
// stand-in Ollama server (which needs no key, so no keyring either).
#include "study/study_actions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "ai/services.h"
#include "platform/linux/curl_http_client.h"
#include "platform/linux/secret_credential_store.h"
#include "support/ai_standins.h"
#include "support/library_rows.h"
#include "support/temp_home.h"

namespace orvane::study {
namespace {

using retrieval::AiAnswer;

// kDoc gets thirty passages in the fixture and kEmptyDoc gets none, so kEmptyDoc exercises every
// empty-library branch.
constexpr const char* kDoc = "local-1";
constexpr const char* kEmptyDoc = "local-2";

// A substantive passage (over 260 characters, no front matter) about
// gradient descent; `n` makes each one distinct.
std::string passage_text(int n) {
  // For n = 0 the opening sentence is 36 characters, and each appended sentence adds 52, so it
  // takes six appends to pass 300 (ending at 348). Every passage therefore ends with the same
  // slope sentence and differs only in its number.
  std::string text = "Passage " + std::to_string(n) + " explains gradient descent.";
  while (text.size() < 300) text += " The learning rate scales each step along the slope.";
  return text;
}

// The search resumes one character past each hit rather than past the whole piece, so overlapping
// matches are counted: "aaa" holds "aa" twice.
std::size_t occurrences(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// Each test gets a fresh temporary home whose library is filled in the constructor, so tests share
// no rows or server requests.
class StudyActions : public ::testing::Test {
 protected:
  StudyActions() {
    test_support::LibraryRows rows(home_.library());
    rows.document(kDoc, "Optimisation Notes").document(kEmptyDoc, "Blank");
    rows.section("section-local-1-0", kDoc, "Descent", 0);
    // Chunk 0 is left without a section and chunks 1 to 29 sit in "Descent", with ordinals equal
    // to i; later tests rely on both the ordering and the section-less first chunk.
    for (int i = 0; i < 30; ++i) {
      rows.chunk("chunk-local-1-" + std::to_string(i), kDoc,
                 i == 0 ? std::optional<std::string>() : "section-local-1-0", i, passage_text(i));
    }
    // Points the "ollama" provider at the local server object, so any action that chooses that
    // provider sends its request there.
    endpoints_.set_base("ollama", ollama_.base_url());
  }

  // Built anew on each call from the fixture's members, so a test can instead assemble its own
  // AiServices with a different HTTP client.
  ai::AiServices services() { return {credentials_, http_, endpoints_}; }

  // The user prompt the stand-in received last.
  std::string last_prompt() {
    // Returns an empty string when nothing was sent, so a find on the result fails instead of
    // throwing.
    const auto requests = ollama_.requests();
    if (requests.empty()) return {};
    // Message 0 is the system prompt and message 1 the user prompt that the action built; see the
    // check on kSystemPrompt further down.
    return requests.back().json()["messages"][1]["content"].get<std::string>();
  }

  test_support::TempHome home_;
  platform::SecretCredentialStore credentials_;
  // A ten-second cap keeps a stalled test request from waiting out the service's full time-out.
  platform::CurlHttpClient http_{
      platform::CurlHttpOptions{.ca_file = {}, .timeout_cap = std::chrono::seconds(10)}};
  platform::ServiceEndpoints endpoints_ = ai::public_service_endpoints();
  test_support::AiStandin ollama_{test_support::WireFormat::kOllama};
};

TEST_F(StudyActions, LocalChatWhenNoServiceIsChosen) {
  // Absent, padded and mixed-case "local_retrieval", blank and empty providers must all keep the
  // local answer, even though a model "x" is named.
  const std::optional<std::string> providers[] = {std::nullopt, " LOCAL_Retrieval ", "   ", ""};
  for (const auto& provider : providers) {
    auto answer = document_chat(services(), home_.library(),
                                {.document_id = kDoc,
                                 .question = "gradient descent",
                                 .limit = std::nullopt,
                                 .service = {.provider = provider, .model = "x"}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->provider, "local_retrieval");
    EXPECT_EQ(answer->cost_label, "No external AI service used.");
    // No limit is given, so the default of six passages applies, and each becomes one citation.
    EXPECT_EQ(answer->citations.size(), 6u) << "the search is asked for 6 passages";
    ASSERT_EQ(answer->diagnostics.size(), 1u);
    EXPECT_EQ(answer->diagnostics[0].code, "local_retrieval_only");
  }
  // Checked once after the loop: none of the four provider forms may reach the server.
  EXPECT_TRUE(ollama_.requests().empty());
}

TEST_F(StudyActions, SummaryAndQuizClampTheirCounts) {
  struct Case {
    std::optional<std::uint64_t> limit;
    std::size_t passages;
  };
  // The limits are clamped into 8..12: 3 and 0 rise to 8, 50 falls to 12, absent means 12 and 10
  // passes through. Zero is clamped, not treated as absent.
  for (const Case& c :
       {Case{3, 8}, Case{10, 10}, Case{50, 12}, Case{std::nullopt, 12}, Case{0, 8}}) {
    auto answer = document_summary(
        services(), home_.library(),
        {.document_id = kDoc, .target_language = {}, .limit = c.limit, .service = {}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->citations.size(), c.passages) << c.limit.value_or(999);
    EXPECT_EQ(answer->diagnostics.at(0).code, "local_summary");
  }

  struct QuizCase {
    std::optional<std::uint64_t> count;
    std::size_t passages;
    int questions;
  };
  // Questions are clamped to 1..20 (0 gives 1, 100 gives 20, absent gives 5). The expected passage
  // counts fit three per question held between 8 and 24: 1→8, 3→9, 5→15, 20→24.
  for (const QuizCase& c : {QuizCase{0, 8, 1}, QuizCase{std::nullopt, 15, 5}, QuizCase{3, 9, 3},
                            QuizCase{20, 24, 20}, QuizCase{100, 24, 20}}) {
    auto answer = generate_quiz(
        services(), home_.library(),
        {.document_id = kDoc, .target_language = {}, .question_count = c.count, .service = {}});
    ASSERT_TRUE(answer) << answer.error();
    const std::string label = std::to_string(c.count.value_or(999));
    EXPECT_EQ(answer->citations.size(), c.passages) << label;
    // Counting "\nQ" only works because every question line, the first included, follows a line
    // feed; the next check confirms the last question's number is present.
    EXPECT_EQ(occurrences(answer->answer, "\nQ"), static_cast<std::size_t>(c.questions)) << label;
    EXPECT_NE(answer->answer.find("Q" + std::to_string(c.questions) + ": "), std::string::npos);
  }
}

// A document with no chunks still gets local answers with fixed texts, no citations and no
// estimated input tokens.
TEST_F(StudyActions, DocumentWithoutPassagesStillAnswersLocally) {
  auto summary = document_summary(
      services(), home_.library(),
      {.document_id = kEmptyDoc, .target_language = {}, .limit = {}, .service = {}});
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->answer,
            "No indexed passages are available for this document yet. Open the document again and "
            "retry the summary.");
  EXPECT_EQ(summary->provider, "local_retrieval");
  EXPECT_TRUE(summary->citations.empty());
  EXPECT_EQ(summary->estimated_input_tokens, 0);

  auto quiz = generate_quiz(
      services(), home_.library(),
      {.document_id = kEmptyDoc, .target_language = {}, .question_count = {}, .service = {}});
  ASSERT_TRUE(quiz) << quiz.error();
  EXPECT_EQ(quiz->answer,
            "No indexed passages are available for quiz generation yet. Open the document again "
            "and retry.");

  auto explained = explain_selection(services(), home_.library(),
                                     {.document_id = kEmptyDoc,
                                      .selection = "slope",
                                      .target_language = {},
                                      .explanation_language_mode = {},
                                      .limit = {},
                                      .service = {}});
  ASSERT_TRUE(explained) << explained.error();
  EXPECT_TRUE(explained->citations.empty());
  // The explanation does not fail without passages; it adds a line saying that no context was
  // found.
  EXPECT_NE(explained->answer.find("\n\nNo nearby indexed passages were found for additional "
                                   "context.\n"),
            std::string::npos);

  // With a service, the gateway needs passages.
  auto served = document_summary(services(), home_.library(),
                                 {.document_id = kEmptyDoc,
                                  .target_language = {},
                                  .limit = {},
                                  .service = {.provider = "ollama", .model = {}}});
  // With a service chosen, missing passages become an error, and the request is refused before
  // anything is sent.
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error(), "No document passages are available for this AI request.");
  EXPECT_TRUE(ollama_.requests().empty());
}

// The failures of a request to a service carry the code the page decides by
// and the values their text was built from.
TEST_F(StudyActions, ServiceFailuresCarryTheirCodeAndValues) {
  using test_support::StandinReply;
  // Gives up after a fraction of a second, so the time-out is quick to meet.
  platform::CurlHttpClient hasty{
      platform::CurlHttpOptions{.ca_file = {}, .timeout_cap = std::chrono::milliseconds(300)}};
  struct Case {
    const char* name;
    StandinReply reply;
    const char* document;
    bool hasty;
    std::string_view code;
    ErrorParams params;
  };
  // The busy body is expected back verbatim in the error's "body" parameter, beside the HTTP
  // status text.
  const std::string busy = R"({"error":"model is busy"})";
  const Case cases[] = {
      {"service error",
       StandinReply::with_body(429, busy),
       kDoc,
       false,
       errc::kAiServiceError,
       {{"status", "429 Too Many Requests"}, {"body", busy}}},
      {"time-out",
       StandinReply::text("late").after(std::chrono::seconds(3)),
       kDoc,
       true,
       errc::kHttpTimedOut,
       {{"seconds", "1"}}},
      {"reply too large",
       StandinReply::huge(platform::kMaxHttpReplyBytes + 1, true),
       kDoc,
       false,
       errc::kHttpReplyTooLarge,
       {}},
      {"no passages", StandinReply::text("unused"), kEmptyDoc, false, errc::kAiNoPassages, {}},
  };
  for (const Case& c : cases) {
    ollama_.reply(c.reply);
    // Only the time-out case swaps in the hasty client; the others use the fixture's client with
    // its ten-second cap.
    const ai::AiServices with{credentials_, c.hasty ? hasty : http_, endpoints_};
    auto summary = document_summary(with, home_.library(),
                                    {.document_id = c.document,
                                     .target_language = {},
                                     .limit = {},
                                     .service = {.provider = "ollama", .model = {}}});
    ASSERT_FALSE(summary) << c.name;
    EXPECT_EQ(summary.error().code, c.code) << c.name << ": " << summary.error();
    EXPECT_EQ(summary.error().params, c.params) << c.name;
  }
  // Three of the four cases reach the server; the no-passages case is stopped before sending.
  EXPECT_EQ(ollama_.requests().size(), 3u) << "no request without passages";
}

// A selection that matches nothing falls back to chunks 0, 1 and 2 in order, each with score 1,
// for both selection actions.
TEST_F(StudyActions, SelectionWithoutMatchesFallsBackToTheFirstPassages) {
  for (const bool translate : {false, true}) {
    const SelectionRequest request{.document_id = kDoc,
                                   .selection = "  zebra quokka  ",
                                   .target_language = "German",
                                   .explanation_language_mode = {},
                                   .limit = {},
                                   .service = {}};
    auto answer = translate ? translate_selection(services(), home_.library(), request)
                            : explain_selection(services(), home_.library(), request);
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_EQ(answer->citations.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(answer->citations[i].chunk_id, "chunk-local-1-" + std::to_string(i));
      EXPECT_EQ(answer->citations[i].score, 1);
    }
    // The first line names the action; for a translation it also names the target language as
    // given.
    EXPECT_EQ(answer->answer.substr(0, answer->answer.find('\n')),
              translate ? "Local translation target: German:" : "Local explanation:");
    // The selection appears trimmed of its outer spaces, followed by the numbered context list
    // starting at passage 0.
    EXPECT_NE(answer->answer.find("\nzebra quokka\n\nClosest document context:\n1. Passage 0"),
              std::string::npos);
    EXPECT_EQ(answer->diagnostics.at(0).code,
              translate ? "local_translate_selection" : "local_explain_selection");
  }
}

// A blank selection is refused by its own message even though the folder and the document are both
// invalid, so this check comes before either is used.
TEST_F(StudyActions, BlankSelectionsAreRefusedBeforeAnyLookup) {
  // No library folder at all and no such document: the selection is checked
  // first.
  const Result<std::filesystem::path> no_folder = fail("Unable to resolve home directory");
  const SelectionRequest request{.document_id = "no-such-document",
                                 .selection = " \n\t ",
                                 .target_language = {},
                                 .explanation_language_mode = {},
                                 .limit = {},
                                 .service = {.provider = "openai", .model = {}}};
  auto explained = explain_selection(services(), no_folder, request);
  ASSERT_FALSE(explained);
  EXPECT_EQ(explained.error(), "Select or paste text to explain.");
  auto translated = translate_selection(services(), no_folder, request);
  ASSERT_FALSE(translated);
  EXPECT_EQ(translated.error(), "Select or paste text to translate.");

  auto chat =
      document_chat(services(), no_folder,
                    {.document_id = {}, .question = "gradient", .limit = {}, .service = {}});
  ASSERT_FALSE(chat);
  // Chat has no selection to check, so the folder's resolution failure is returned with its text
  // unchanged.
  EXPECT_EQ(chat.error(), "Unable to resolve home directory");
}

// Each action through the service: the answer is the service's, the
// citations stay the local ones, and the prompt carries the action's texts.
TEST_F(StudyActions, EachActionThroughAService) {
  // The reply's "[S1]" marker is expected to be gone from the served answer, which leaves three
  // estimated output tokens.
  ollama_.reply(test_support::StandinReply::text("Descent walks downhill [S1]."));
  struct Case {
    const char* name;
    std::function<Result<AiAnswer>(const ServiceChoice&)> run;
    std::function<Result<AiAnswer>()> run_locally;
    std::string task;  // "Task: ..." and the instruction line
    std::string input;
  };
  const ServiceChoice none{};
  auto chat = [&](const ServiceChoice& s) {
    return document_chat(
        services(), home_.library(),
        {.document_id = kDoc, .question = " How does descent work? ", .limit = {}, .service = s});
  };
  auto summary = [&](const ServiceChoice& s) {
    return document_summary(
        services(), home_.library(),
        {.document_id = kDoc, .target_language = " German ", .limit = {}, .service = s});
  };
  auto explain = [&](const ServiceChoice& s) {
    return explain_selection(services(), home_.library(),
                             {.document_id = kDoc,
                              .selection = " learning rate ",
                              .target_language = "Japanese",
                              .explanation_language_mode = "user",
                              .limit = {},
                              .service = s});
  };
  auto translate = [&](const ServiceChoice& s) {
    return translate_selection(services(), home_.library(),
                               {.document_id = kDoc,
                                .selection = "the slope",
                                .target_language = {},
                                .explanation_language_mode = {},
                                .limit = 2,
                                .service = s});
  };
  auto quiz = [&](const ServiceChoice& s) {
    return generate_quiz(
        services(), home_.library(),
        {.document_id = kDoc, .target_language = "  ", .question_count = 2, .service = s});
  };
  // The expected prompts show each action's handling of language: summary trims " German ", a
  // blank quiz language means the document's own, and an absent translation target means English.
  // The chat question appears in Input without its outer spaces.
  const Case cases[] = {
      {"chat", chat, [&] { return chat(none); },
       "Task: Document question\nAnswer the question using only the local document sources.\n",
       "How does descent work?"},
      {"summary", summary, [&] { return summary(none); },
       "Task: Document summary\nWrite the summary in German. Write a concise study summary from "
       "the representative substantive excerpts sampled across the document.",
       "Summarize this local document."},
      {"explain", explain, [&] { return explain(none); },
       "Task: Explain selection\nExplain the selected passage in Japanese. Use clear study "
       "language, define important terms, preserve nuance, and do not expose internal source "
       "labels or citation markers.\n",
       "learning rate"},
      {"translate", translate, [&] { return translate(none); },
       "Task: Translate selection\nTranslate the selected passage into English. Preserve meaning, "
       "terms and structure. Add brief notes only when the document context changes the "
       "translation. Do not expose internal source labels or citation markers.\n",
       "the slope"},
      {"quiz", quiz, [&] { return quiz(none); },
       "Task: Generate quiz\nWrite the quiz questions, answers and explanations in the same "
       "language as the source document. Create 2 study quiz questions from the substantive "
       "document content, not copyright, licensing, disclaimer, publication, table-of-contents, "
       "or front-matter pages. Include the correct answer and a short explanation for each "
       "question. Do not expose internal source labels or citation markers.\n",
       "Generate 2 quiz questions from the main instructional content of this local document."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The local run comes first so its citations can be compared; clearing the requests afterwards
    // leaves only the served call's prompt for last_prompt.
    auto local = c.run_locally();
    ASSERT_TRUE(local) << local.error();
    ollama_.clear_requests();
    // The provider is padded and capitalised, and no model is named, so the provider label and
    // diagnostic report the service's default model.
    auto served = c.run({.provider = " Ollama ", .model = std::nullopt});
    ASSERT_TRUE(served) << served.error();
    EXPECT_EQ(served->answer, "Descent walks downhill.");
    EXPECT_EQ(served->provider, "ollama:llama3.2:latest");
    EXPECT_EQ(served->cost_label, "Local AI service.");
    EXPECT_EQ(served->citations, local->citations);
    ASSERT_EQ(served->diagnostics.size(), 1u);
    EXPECT_EQ(served->diagnostics[0].code, "provider_synthesis");
    EXPECT_EQ(served->diagnostics[0].message, "Answer generated with llama3.2:latest.");
    EXPECT_EQ(served->estimated_output_tokens, 3);

    const std::string prompt = last_prompt();
    EXPECT_NE(prompt.find("\n\n" + c.task), std::string::npos) << prompt;
    EXPECT_NE(prompt.find("\n\nInput:\n" + c.input + "\n\nSources:\n"), std::string::npos)
        << prompt;
    // Every citation gets a source block in the prompt up to twelve; the twelve-block cap is
    // tested separately below.
    EXPECT_EQ(occurrences(prompt, "Document excerpt | "),
              std::min<std::size_t>(local->citations.size(), 12));
  }
}

// Only the exact string "user" switches the explanation to the target language; "User", " user",
// other modes and no mode all fall back to the document's language.
TEST_F(StudyActions, ExplanationLanguageFollowsOnlyTheExactUserMode) {
  struct Case {
    std::optional<std::string> mode;
    std::optional<std::string> language;
    const char* sentence;
  };
  // In user mode the language is inserted untrimmed, so " Japanese " keeps its spaces, while an
  // absent or blank language means English.
  const Case cases[] = {
      {"user", "Japanese", "Explain the selected passage in Japanese."},
      {"user", " Japanese ", "Explain the selected passage in  Japanese ."},
      {"user", std::nullopt, "Explain the selected passage in English."},
      {"user", "  ", "Explain the selected passage in English."},
      {"User", "Japanese", "Explain the selected passage in the original document language."},
      {" user", "Japanese", "Explain the selected passage in the original document language."},
      {"document", "Japanese", "Explain the selected passage in the original document language."},
      {std::nullopt, "Japanese", "Explain the selected passage in the original document language."},
  };
  for (const auto& c : cases) {
    auto answer = explain_selection(services(), home_.library(),
                                    {.document_id = kDoc,
                                     .selection = "slope",
                                     .target_language = c.language,
                                     .explanation_language_mode = c.mode,
                                     .limit = {},
                                     .service = {.provider = "ollama", .model = {}}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_NE(last_prompt().find("\nTask: Explain selection\n" + std::string(c.sentence) + " Use"),
              std::string::npos)
        << c.mode.value_or("(none)") << " / " << c.language.value_or("(none)");
  }
}

// Thirteen passages are cited but only twelve are sent: chunks 0 to 11 appear as blocks, and chunk
// 12 does not.
TEST_F(StudyActions, PromptHoldsAtMostTwelveSourceBlocks) {
  auto answer = document_chat(services(), home_.library(),
                              {.document_id = kDoc,
                               .question = "gradient descent",
                               .limit = 13,
                               .service = {.provider = "ollama", .model = " m1 "}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->citations.size(), 13u);
  // The padded model " m1 " is trimmed both in the provider label and in the request's model
  // field.
  EXPECT_EQ(answer->provider, "ollama:m1");
  const auto requests = ollama_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto body = requests[0].json();
  EXPECT_EQ(body["model"], "m1");
  EXPECT_EQ(body["messages"][0]["content"], ai::kSystemPrompt);
  const std::string prompt = body["messages"][1]["content"];
  EXPECT_EQ(occurrences(prompt, "Document excerpt | "), 12u);
  // Passage 0 has no section: its document title stands in.
  EXPECT_NE(prompt.find("Document excerpt | Document: Optimisation Notes | Section: Optimisation "
                        "Notes | Chunk: 0 | Score: "),
            std::string::npos);
  // Chunk 11 belongs to the "Descent" section; chunk 0 has none, so the document title fills its
  // Section field.
  EXPECT_NE(prompt.find("| Section: Descent | Chunk: 11 | Score: "), std::string::npos);
  EXPECT_EQ(prompt.find("| Chunk: 12 |"), std::string::npos);
  // The last block: its excerpt, then the prompt's one final line feed.
  const std::string last = passage_text(11);
  ASSERT_GT(prompt.size(), last.size() + 1);
  // The prompt ends with the twelfth excerpt's text and a single line feed, and no text follows
  // the source blocks.
  EXPECT_EQ(prompt.substr(prompt.size() - last.size() - 1), last + "\n");
  // rfind from position 0 checks only for a prefix, so the prompt must open with this instruction.
  EXPECT_EQ(prompt.rfind("Use only the document sources below.", 0), 0u);
}

}  // namespace
}  // namespace orvane::study
