// The AI commands through the CLI, as a script or benchmark drives them: a
// parsed document, a key in the real keyring (this suite runs in a private
// keyring session) and a stand-in service on loopback named by --service.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/ai_standins.h"
#include "support/temp_home.h"

namespace orvane::test_support {
namespace {

using nlohmann::json;

// The AI commands run through run_cli the way a script would. A Markdown file is opened with
// --pick and parsed, then local_document_chat is sent to an AiStandin service on loopback, named
// through --service. The chat is refused while the provider has only an empty key, and succeeds
// once a key is saved. The second test reads and saves AI preferences and asks a kOllama-format
// AiStandin for its status.
TEST(KeyringAiCli, ChatThroughAServiceOnceAKeyIsSaved) {
  TempHome home;
  // The keyring outlives this test: start with no usable key.
  ASSERT_EQ(run_cli({"call", "save_local_provider_key", R"({"provider":"openai","apiKey":""})"})
                .exit_code,
            0);

  // The two headings give the parser separate sections for the chat to cite.
  const auto notes = home.write_file(
      "notes.md",
      "# Gradient descent\n\nGradient descent walks downhill along the slope of the loss.\n\n"
      "# Momentum\n\nMomentum keeps a running average of past gradients.\n");
  // --pick answers the open dialog with this path. The reply's library_record.id names the
  // document in the calls that follow.
  auto opened = run_cli({"call", "open_local_document", "{}", "--pick", notes.string()});
  ASSERT_EQ(opened.exit_code, 0) << opened.err;
  const std::string id = json::parse(opened.out)["library_record"]["id"];
  auto parsed = run_cli({"call", "parse_local_document", json{{"documentId", id}}.dump()});
  ASSERT_EQ(parsed.exit_code, 0) << parsed.err;

  AiStandin openai(WireFormat::kOpenAiCompatible);
  openai.reply(StandinReply::text("It follows the slope [S1]."));
  // "--service provider=url" sends that provider's requests to the AiStandin. The same argv is run
  // twice, before and after the key is saved.
  const std::vector<std::string> chat = {
      "call", "local_document_chat",
      json{{"question", "How does gradient descent move?"}, {"provider", "openai"}}.dump(),
      "--service", "openai=" + openai.base_url()};

  // With only an empty key saved, the chat fails before any request is sent, as the empty request
  // list shows.
  auto refused = run_cli(chat);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "No AI key saved for openai.\n");
  EXPECT_TRUE(openai.requests().empty());

  // The provider name is trimmed and lower-cased, so " OpenAI " is saved under "openai".
  auto saved = run_cli(
      {"call", "save_local_provider_key", R"({"provider":" OpenAI ","apiKey":"sk-cli-test"})"});
  ASSERT_EQ(saved.exit_code, 0) << saved.err;
  EXPECT_EQ(saved.out, "\"AI key saved for openai\"\n");
  auto status = run_cli({"call", "get_local_provider_key_status", R"({"provider":"openai"})"});
  ASSERT_EQ(status.exit_code, 0) << status.err;
  EXPECT_EQ(status.out,
            R"({"provider":"openai","stored":true,"storage":"os_keychain","error_code":""})"
            "\n");

  // With the key saved, the same argv now succeeds.
  auto answered = run_cli(chat);
  ASSERT_EQ(answered.exit_code, 0) << answered.err;
  const json answer = json::parse(answered.out);
  // The arguments named no model, so the label joins the provider and its default model with a
  // colon.
  EXPECT_EQ(answer["provider"], "openai:gpt-4o-mini");
  // The [S1] marker is removed from the answer text, and the first citation points at the parsed
  // document.
  EXPECT_EQ(answer["answer"], "It follows the slope.");
  EXPECT_EQ(answer["cost_label"], "Personal AI key used.");
  ASSERT_FALSE(answer["citations"].empty());
  EXPECT_EQ(answer["citations"][0]["document_id"], id);

  const auto requests = openai.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/chat/completions");
  // The key travels only as a bearer token in the Authorization header and never appears in the
  // request body.
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-cli-test");
  EXPECT_EQ(requests[0].body.find("sk-cli-test"), std::string::npos);
  EXPECT_EQ(requests[0].json()["model"], "gpt-4o-mini");
  // The key lives in the keyring only.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
    // No file with a .key extension exists anywhere under the temporary home.
    EXPECT_NE(entry.path().extension(), ".key") << entry.path();
  }
}

TEST(AiCli, PreferencesAndOllamaStatus) {
  TempHome home;
  auto fresh = run_cli({"call", "get_local_ai_preferences"});
  ASSERT_EQ(fresh.exit_code, 0) << fresh.err;
  // A fresh home defaults to the local_retrieval provider with an empty model.
  EXPECT_EQ(fresh.out, R"({"provider":"local_retrieval","model":""})"
                       "\n");
  auto saved =
      run_cli({"call", "save_local_ai_preferences", R"({"provider":" Anthropic ","model":" m "})"});
  ASSERT_EQ(saved.exit_code, 0) << saved.err;
  // The given provider is not kept: the reply falls back to local_retrieval, while the model is
  // trimmed to "m".
  EXPECT_EQ(saved.out, R"({"provider":"local_retrieval","model":"m"})"
                       "\n");

  AiStandin ollama(WireFormat::kOllama);
  ollama.set_models(json::parse(R"({"models":[{"name":"tiny:1b","size":10}]})"));
  auto status = run_cli({"call", "get_ollama_status", "--service", "ollama=" + ollama.base_url()});
  ASSERT_EQ(status.exit_code, 0) << status.err;
  // The status echoes the endpoint it was given. Model fields the service did not send come back
  // as empty strings.
  EXPECT_EQ(status.out, R"({"available":true,"endpoint":")" + ollama.base_url() +
                            R"(","models":[{"name":"tiny:1b","size":10,"parameter_size":"",)"
                            R"("quantization_level":""}],"error":""})"
                            "\n");
}

}  // namespace
}  // namespace orvane::test_support
