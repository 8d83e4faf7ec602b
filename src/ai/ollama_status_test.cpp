#include "ai/ollama_status.h"

#include <gtest/gtest.h>

#include <optional>

#include "ai/services.h"
#include "platform/linux/curl_http_client.h"
#include "support/ai_standins.h"

namespace orvane::ai {
namespace {

using nlohmann::json;

class OllamaStatusCheck : public ::testing::Test {
 protected:
  OllamaStatus check() {
    platform::ServiceEndpoints endpoints = public_service_endpoints();
    endpoints.set_base("ollama", standin_ ? standin_->base_url() : base_);
    return get_ollama_status(http_, endpoints);
  }

  platform::CurlHttpClient http_;
  std::optional<test_support::AiStandin> standin_{std::in_place, test_support::WireFormat::kOllama};
  std::string base_;
};

TEST_F(OllamaStatusCheck, ListsTheServersModels) {
  standin_->set_models(json::parse(R"({"models": [
    {"name": "llama3.2:latest", "model": "ignored", "size": 2019393189,
     "details": {"parameter_size": "3.2B", "quantization_level": "Q4_K_M", "family": "llama"}},
    {"model": "qwen2:0.5b", "size": 352.5},
    {"name": "phi3", "size": 9223372036854775808, "details": {"parameter_size": 38}},
    {"name": 7, "model": "skipped: a name that is not text is not replaced"},
    {"name": "", "size": 1},
    {"size": 3},
    "not an object",
    {"name": "big", "size": -5, "details": "not an object"}
  ]})"));
  const OllamaStatus status = check();
  EXPECT_TRUE(status.available);
  EXPECT_EQ(status.error, "");
  EXPECT_EQ(status.endpoint, standin_->base_url());
  const std::vector<OllamaModel> expected = {
      {"llama3.2:latest", 2019393189, "3.2B", "Q4_K_M"},
      {"qwen2:0.5b", 0, "", ""},
      {"phi3", 0, "", ""},
      {"big", -5, "", ""},
  };
  EXPECT_EQ(status.models, expected);
  EXPECT_EQ(
      to_json(status).dump(),
      R"({"available":true,"endpoint":")" + standin_->base_url() +
          R"(","models":[{"name":"llama3.2:latest","size":2019393189,"parameter_size":"3.2B",)"
          R"("quantization_level":"Q4_K_M"},{"name":"qwen2:0.5b","size":0,"parameter_size":"",)"
          R"("quantization_level":""},{"name":"phi3","size":0,"parameter_size":"",)"
          R"("quantization_level":""},{"name":"big","size":-5,"parameter_size":"",)"
          R"("quantization_level":""}],"error":""})");

  const auto requests = standin_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/api/tags");
  EXPECT_FALSE(requests[0].header("Authorization"));
}

TEST_F(OllamaStatusCheck, OddButWellFormedListsGiveNoModels) {
  for (const char* tags :
       {R"({})", R"({"models": null})", R"({"models": {}})", R"([1, 2])", R"("text")"}) {
    standin_->set_models(json::parse(tags));
    const OllamaStatus status = check();
    EXPECT_TRUE(status.available) << tags;
    EXPECT_TRUE(status.models.empty()) << tags;
  }
}

TEST_F(OllamaStatusCheck, FailuresAreReportedInsideTheStatus) {
  struct Case {
    const char* name;
    test_support::StandinReply reply;
    std::string error;  // the whole text, or its start when it ends in "..."
  };
  const Case cases[] = {
      {"error status", test_support::StandinReply::with_body(404, R"({"error":"no"})"),
       R"(The selected AI service returned an error (404 Not Found): {"error":"no"})"},
      {"HTML", test_support::StandinReply::with_body(200, "<html>hi</html>", "text/html"),
       "[json.exception.parse_error.101] ..."},
      {"body that is not UTF-8", test_support::StandinReply::with_body(500, "bad \xff body"),
       "The selected AI service returned an error (500 Internal Server Error): bad \xef\xbf\xbd "
       "body"},
  };
  for (const auto& c : cases) {
    standin_->reply(c.reply);
    const OllamaStatus status = check();
    EXPECT_FALSE(status.available) << c.name;
    EXPECT_TRUE(status.models.empty()) << c.name;
    if (c.error.ends_with("...")) {
      EXPECT_TRUE(status.error.starts_with(c.error.substr(0, c.error.size() - 3)))
          << c.name << ": " << status.error;
    } else {
      EXPECT_EQ(status.error, c.error) << c.name;
    }
    EXPECT_NO_THROW((void)to_json(status).dump()) << c.name;
  }
}

TEST_F(OllamaStatusCheck, StoppedOrSilentServerIsUnavailable) {
  // A server that answers after the check's 3 seconds.
  standin_->reply(test_support::StandinReply::text("").after(std::chrono::seconds(8)));
  OllamaStatus status = check();
  EXPECT_FALSE(status.available);
  EXPECT_FALSE(status.error.empty());

  // No server at all on the port.
  base_ = standin_->base_url();
  standin_.reset();
  status = check();
  EXPECT_FALSE(status.available);
  EXPECT_EQ(status.endpoint, base_);
  EXPECT_TRUE(status.models.empty());
  EXPECT_FALSE(status.error.empty());
}

}  // namespace
}  // namespace orvane::ai
