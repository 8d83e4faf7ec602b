// Study actions through the keyed services: the key comes from the real
// keyring (this suite runs in a private keyring session) and travels to a
// stand-in service only in its header.
#include <gtest/gtest.h>

#include <filesystem>

#include "ai/keys.h"
#include "ai/services.h"
#include "platform/linux/curl_http_client.h"
#include "platform/linux/secret_credential_store.h"
#include "study/study_actions.h"
#include "support/ai_standins.h"
#include "support/library_rows.h"
#include "support/temp_home.h"

namespace orvane::study {
namespace {

namespace fs = std::filesystem;
using test_support::AiStandin;
using test_support::StandinReply;
using test_support::WireFormat;

// Each test gets a fresh temporary home whose library holds one document, "local-1", in two
// chunks. The real keyring store, a real HTTP client and the public endpoint table are used, and
// each test points one endpoint at an AiStandin service through set_base.
class KeyringStudyActions : public ::testing::Test {
 protected:
  // Rows are written in the constructor, which runs before SetUp, so the library exists when keys
  // are later cleared and saved. Chunk indices 0 and 1 give the reply two passages it can cite.
  KeyringStudyActions() {
    test_support::LibraryRows rows(home_.library());
    rows.document("local-1", "Optimisation Notes");
    rows.chunk("chunk-local-1-0", "local-1", std::nullopt, 0,
               "Gradient descent follows the slope of the loss downhill.");
    rows.chunk("chunk-local-1-1", "local-1", std::nullopt, 1,
               "Momentum averages past gradients to smooth the descent.");
  }

  void SetUp() override {
    // The keyring outlives each test; an empty entry is no key.
    for (const char* id :
         {"openai", "claude", "anthropic", "gemini", "deepseek", "openrouter", "mistral"}) {
      // The keyring outlives the test, so an empty value overwrites whatever an earlier test saved
      // for that account. The list also covers "anthropic" next to "claude", and "mistral", which
      // is outside the catalogue.
      ASSERT_TRUE(credentials_.write(platform::kCredentialService, ai::provider_account(id), ""));
    }
  }

  // Asks one fixed question about local-1 with the default search limit. The model is left unset
  // unless a test passes one, and the answer label then shows the service's default model.
  Result<retrieval::AiAnswer> chat(const std::string& provider,
                                   std::optional<std::string> model = std::nullopt) {
    return document_chat({credentials_, http_, endpoints_}, home_.library(),
                         {.document_id = "local-1",
                          .question = "How does gradient descent move?",
                          .limit = std::nullopt,
                          .service = {.provider = provider, .model = std::move(model)}});
  }

  void save_key(const std::string& provider, const std::string& key) {
    // A failed save stops the test at once and prints its error text.
    auto saved = ai::save_provider_key(credentials_, home_.library(), provider, key);
    ASSERT_TRUE(saved) << saved.error();
  }

  test_support::TempHome home_;
  platform::SecretCredentialStore credentials_;
  platform::CurlHttpClient http_;
  platform::ServiceEndpoints endpoints_ = ai::public_service_endpoints();
};

TEST_F(KeyringStudyActions, EachKeyedServiceGetsItsKeyInItsHeaderOnly) {
  struct Case {
    const char* provider;
    WireFormat format;
    const char* endpoint_name;
    const char* path;
    const char* key_header;
    const char* key_value;
    const char* answer_provider;
  };
  // "Anthropic" is matched case-insensitively and answered as "claude", whose endpoint and label
  // prefix are used. OpenAI-compatible services get the key with a "Bearer " prefix; the others
  // get the bare key.
  const Case cases[] = {
      {"openai", WireFormat::kOpenAiCompatible, "openai", "/v1/chat/completions", "Authorization",
       "Bearer sk-study", "openai:gpt-4o-mini"},
      {"Anthropic", WireFormat::kAnthropic, "claude", "/v1/messages", "x-api-key", "sk-study",
       "claude:claude-sonnet-4-20250514"},
      {"gemini", WireFormat::kGemini, "gemini", "/v1beta/models/gemini-2.0-flash:generateContent",
       "x-goog-api-key", "sk-study", "gemini:gemini-2.0-flash"},
      {"deepseek", WireFormat::kOpenAiCompatible, "deepseek", "/chat/completions", "Authorization",
       "Bearer sk-study", "deepseek:deepseek-chat"},
      {"openrouter", WireFormat::kOpenAiCompatible, "openrouter", "/api/v1/chat/completions",
       "Authorization", "Bearer sk-study", "openrouter:openai/gpt-4o-mini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider);
    AiStandin service(c.format);
    // The reply cites [S1, S2]. The command removes the bracket from the text and returns one
    // citation per source, which is why the expected text is "It walks downhill." with two
    // citations.
    service.reply(StandinReply::text("It walks downhill [S1, S2]."));
    endpoints_.set_base(c.endpoint_name, service.base_url());
    // Surrounding white space of a stored key does not reach the header.
    save_key(c.provider, "  sk-study\n");

    auto answer = chat(c.provider);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->provider, c.answer_provider);
    EXPECT_EQ(answer->answer, "It walks downhill.");
    EXPECT_EQ(answer->cost_label, "Personal AI key used.");
    EXPECT_EQ(answer->citations.size(), 2u);

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, c.path);
    EXPECT_EQ(requests[0].header(c.key_header), c.key_value);
    // Neither the request body nor the request target may carry the key, so it cannot travel as a
    // query parameter.
    EXPECT_EQ(requests[0].body.find("sk-study"), std::string::npos);
    EXPECT_EQ(requests[0].target.find("sk-study"), std::string::npos);
  }
}

TEST_F(KeyringStudyActions, MissingKeyFailsAfterTheSearchAndSendsNothing) {
  AiStandin openai(WireFormat::kOpenAiCompatible);
  endpoints_.set_base("openai", openai.base_url());
  // Padding and capitals in the provider name are normalised, as the error's provider parameter
  // "openai" shows.
  auto answer = chat(" OpenAI ");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "No AI key saved for openai.");
  EXPECT_EQ(answer.error().code, errc::kAiNoKey);
  EXPECT_EQ(answer.error().params, (ErrorParams{{"provider", "openai"}}));

  // A key of only white space trims to nothing and counts as missing. The empty request log shows
  // that neither failing call reached the service.
  save_key("openai", "   ");
  answer = chat("openai");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "No AI key saved for openai.");
  EXPECT_TRUE(openai.requests().empty());

  // A key for a name outside the catalogue is found, and then refused.
  save_key("mistral", "sk-m");
  answer = chat("Mistral");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "mistral is not available for this AI action yet.");
}

TEST_F(KeyringStudyActions, FirstRequestMovesALegacyKeyIntoTheKeyring) {
  AiStandin openai(WireFormat::kOpenAiCompatible);
  endpoints_.set_base("openai", openai.base_url());
  const auto file = home_.write_file(".orvane-tutor/openai.key", "sk-from-file\n");
  EXPECT_EQ(ai::provider_key_status(credentials_, home_.library(), "openai").storage,
            "legacy_file");

  // The model name is trimmed too, which gives the label "openai:gpt-4o".
  auto answer = chat("openai", " gpt-4o ");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->provider, "openai:gpt-4o");
  // After the request the key file is gone and the status reports the keyring. The file's trailing
  // newline was dropped before the Authorization header was built.
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(ai::provider_key_status(credentials_, home_.library(), "openai").storage,
            "os_keychain");
  ASSERT_EQ(openai.requests().size(), 1u);
  EXPECT_EQ(openai.requests()[0].header("Authorization"), "Bearer sk-from-file");
}

TEST_F(KeyringStudyActions, ServiceErrorsFailTheCommandWithoutTheKey) {
  AiStandin claude(WireFormat::kAnthropic);
  endpoints_.set_base("claude", claude.base_url());
  save_key("claude", "sk-secret-claude");
  // The 429 body is copied into the error text as it was sent.
  claude.reply(StandinReply::with_body(429, R"({"error":{"type":"rate_limit_error"}})"));
  auto answer = chat("claude");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), R"(The selected AI service returned an error (429 Too Many Requests): )"
                            R"({"error":{"type":"rate_limit_error"}})");

  // A key that cannot be a header value is refused before anything is sent.
  claude.clear_requests();
  // Only surrounding white space is trimmed, so the newline inside this key survives and the HTTP
  // client refuses the header. The log was cleared first, so its emptiness refers to this call
  // alone.
  save_key("claude", "sk-secret\nclaude");
  answer = chat("claude");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "failed to parse header value");
  EXPECT_TRUE(claude.requests().empty());
}

}  // namespace
}  // namespace orvane::study
