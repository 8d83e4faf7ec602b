// The study commands with a stream id, run as the transports run them: on
// the command queue, with events to a recording sink and stops by id. The
// key comes from the real keyring (this suite runs in a private keyring
// session); the services are loopback stand-ins of each wire format.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "ai/keys.h"
#include "ai/services.h"
#include "commands/event_topics.h"
#include "commands/table.h"
#include "platform/linux/curl_http_client.h"
#include "platform/linux/secret_credential_store.h"
#include "shell/command_queue.h"
#include "support/ai_standins.h"
#include "support/library_rows.h"
#include "support/temp_home.h"

namespace orvane {
namespace {

namespace ts = orvane::test_support;
using Json = nlohmann::json;
using namespace std::chrono_literals;

class RecordingSink final : public platform::EventSink {
 public:
  void emit(std::string_view topic, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    if (topic == commands::kStudyStreamTopic) events_.push_back(Json::parse(payload_json));
    changed_.notify_all();
  }
  std::vector<Json> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  bool wait_for_event(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return !events_.empty(); });
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Json> events_;
};

struct Service {
  const char* id;
  ts::WireFormat format;
};

constexpr Service kServices[] = {
    {"openai", ts::WireFormat::kOpenAiCompatible},
    {"claude", ts::WireFormat::kAnthropic},
    {"gemini", ts::WireFormat::kGemini},
    {"ollama", ts::WireFormat::kOllama},
};

// The service's text: a marker the cleaning removes, Markdown and a formula.
const std::vector<std::string> kPieces = {"Descent walks ", "downhill [S1]", ".\n\n- step ",
                                          "$x_{t+1} = x_t - \\eta g$", "\n- repeat"};

std::string whole_text() {
  std::string text;
  for (const auto& piece : kPieces) text += piece;
  return text;
}

class KeyringStreamedStudy : public ::testing::Test {
 protected:
  KeyringStreamedStudy() {
    ts::LibraryRows rows(home_.library());
    rows.document("local-1", "Optimisation Notes");
    rows.chunk("chunk-local-1-0", "local-1", std::nullopt, 0,
               "Gradient descent follows the slope of the loss downhill.");
    rows.chunk("chunk-local-1-1", "local-1", std::nullopt, 1,
               "Momentum averages past gradients to smooth the descent.");
    for (const Service& service : kServices) {
      standins_.push_back(std::make_unique<ts::AiStandin>(service.format));
      endpoints_.set_base(service.id, standins_.back()->base_url());
    }
  }

  void SetUp() override {
    for (const char* id : {"openai", "claude", "gemini"}) {
      auto saved = ai::save_provider_key(credentials_, home_.library(), id, "sk-stream");
      ASSERT_TRUE(saved) << saved.error();
    }
  }

  ts::AiStandin& standin(std::size_t i) { return *standins_[i]; }

  // Sends a command to the queue; its answer comes through the future.
  std::future<shell::CommandOutcome> submit(const std::string& name, Json args) {
    auto promise = std::make_shared<std::promise<shell::CommandOutcome>>();
    auto answer = promise->get_future();
    queue_.submit(name, std::move(args), [promise](shell::CommandOutcome outcome) {
      promise->set_value(std::move(outcome));
    });
    return answer;
  }

  Json answer_of(std::future<shell::CommandOutcome> answer) {
    if (answer.wait_for(20s) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      return Json();
    }
    auto outcome = answer.get();
    if (!outcome || !*outcome) {
      ADD_FAILURE() << (outcome ? outcome->error() : std::string("not a command"));
      return Json();
    }
    return Json::parse((*outcome)->to_json().dump());
  }

  static Json chat(const std::string& provider, std::optional<std::string> stream = {}) {
    Json args = {{"documentId", "local-1"},
                 {"question", "How does gradient descent move?"},
                 {"provider", provider}};
    if (stream) args["streamId"] = *stream;
    return args;
  }

  // The streamed text of one stream, the events in seq order.
  std::string streamed_text(const std::string& stream) {
    std::string text;
    std::int64_t next = 0;
    for (const Json& event : sink_.events()) {
      if (event["streamId"] != stream) continue;
      EXPECT_EQ(event["seq"], next++);
      text += event["delta"].get<std::string>();
    }
    return text;
  }

  ts::TempHome home_;
  platform::SecretCredentialStore credentials_;
  platform::CurlHttpClient http_;
  platform::ServiceEndpoints endpoints_ = ai::public_service_endpoints();
  std::vector<std::unique_ptr<ts::AiStandin>> standins_;
  RecordingSink sink_;
  platform::StopRegistry stops_;
  // Last: its threads end before what they use goes.
  shell::CommandQueue queue_{shell::CallRunner(
      [this](const std::string& name, const Json& args, const platform::CancelFlag* cancel) {
        commands::CommandContext context = commands::for_call(
            {.credentials = &credentials_, .http = &http_, .endpoints = &endpoints_});
        context.call = {.events = &sink_, .cancel = cancel, .streams = &stops_};
        return commands::dispatch(context, name, args);
      })};
};

TEST_F(KeyringStreamedStudy, StreamedAndWholeRecordsAreTheSameForEveryFormat) {
  for (std::size_t i = 0; i < std::size(kServices); ++i) {
    const Service& service = kServices[i];
    standin(i).reply(ts::StandinReply::text(whole_text()));
    const Json whole = answer_of(submit("local_document_chat", chat(service.id)));

    standin(i).reply(ts::StandinReply::streamed(kPieces, 10ms));
    const std::string id = std::string("stream-") + service.id;
    const Json streamed = answer_of(submit("local_document_chat", chat(service.id, id)));

    EXPECT_EQ(streamed, whole) << service.id;
    EXPECT_EQ(whole["answer"],
              "Descent walks downhill.\n\n- step $x_{t+1} = x_t - \\eta g$\n- repeat")
        << service.id;
    // The page hears the service's own text, piece by piece.
    EXPECT_EQ(streamed_text(id), whole_text()) << service.id;
  }
}

TEST_F(KeyringStreamedStudy, EveryStudyCommandTakesAStreamId) {
  const Json document = {{"documentId", "local-1"}, {"provider", "ollama"}};
  const std::pair<const char*, Json> commands[] = {
      {"local_document_chat", chat("ollama")},
      {"local_document_summarize", document},
      {"local_document_explain_selection",
       {{"documentId", "local-1"}, {"selection", "the slope"}, {"provider", "ollama"}}},
      {"local_document_translate_selection",
       {{"documentId", "local-1"}, {"selection", "the slope"}, {"provider", "ollama"}}},
      {"local_document_generate_quiz", document},
  };
  for (const auto& [name, args] : commands) {
    standin(3).reply(ts::StandinReply::text(whole_text()));
    const Json whole = answer_of(submit(name, args));
    standin(3).reply(ts::StandinReply::streamed(kPieces));
    Json streamed_args = args;
    streamed_args["streamId"] = std::string("s-") + name;
    EXPECT_EQ(answer_of(submit(name, streamed_args)), whole) << name;
    EXPECT_EQ(streamed_text(std::string("s-") + name), whole_text()) << name;
  }
  // A local answer has no service to stream from: the same record, no events.
  sink_.clear();
  const Json local = answer_of(submit("local_document_chat", chat("local_retrieval", "s-local")));
  EXPECT_EQ(local, answer_of(submit("local_document_chat", chat("local_retrieval"))));
  EXPECT_TRUE(sink_.events().empty());
}

TEST_F(KeyringStreamedStudy, StopKeepsTheTextWrittenSoFarMarkedAsStopped) {
  standin(0).reply(ts::StandinReply::streamed({"Half [S2] ", "written"}).held_open());
  auto answer = submit("local_document_chat", chat("openai", "s-stop"));
  ASSERT_TRUE(sink_.wait_for_event(5s));
  // The last piece may still be on its way; wait until both have arrived.
  for (int i = 0; i < 200 && streamed_text("s-stop") != "Half [S2] written"; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(stops_.stop("s-stop"));
  const Json stopped = answer_of(std::move(answer));
  EXPECT_EQ(stopped["answer"], "Half written");
  EXPECT_EQ(stopped["provider"], "openai:gpt-4o-mini");
  ASSERT_EQ(stopped["diagnostics"].size(), 2u);
  EXPECT_EQ(stopped["diagnostics"][0]["code"], "provider_synthesis");
  EXPECT_EQ(stopped["diagnostics"][1]["code"], "answer_stopped");
  EXPECT_FALSE(stopped["citations"].empty());

  // Stopped before any text: an empty answer, still marked.
  standin(0).reply(ts::StandinReply::streamed({"late"}).after(10s));
  auto early = submit("local_document_chat", chat("openai", "s-early"));
  std::this_thread::sleep_for(100ms);
  // Running or, on a busy machine, still starting: either way the stop
  // reaches it (a stop for a stream not yet running is kept for it).
  stops_.stop("s-early");
  const Json empty = answer_of(std::move(early));
  EXPECT_EQ(empty["answer"], "");
  EXPECT_EQ(empty["diagnostics"].back()["code"], "answer_stopped");

  // Stopping what does not run is no error.
  EXPECT_FALSE(stops_.stop("never-started"));
}

TEST_F(KeyringStreamedStudy, AStopThatArrivesWhileTheCommandWaitsInTheQueueStillStopsIt) {
  standin(3).reply(ts::StandinReply::streamed({"never"}).after(10s));
  // The command is not running yet when its stop comes.
  EXPECT_FALSE(stops_.stop("s-queued"));
  const Json answer = answer_of(submit("local_document_chat", chat("ollama", "s-queued")));
  EXPECT_EQ(answer["answer"], "");
  EXPECT_EQ(answer["diagnostics"].back()["code"], "answer_stopped");
}

TEST_F(KeyringStreamedStudy, OtherCommandsAnswerWhileAnAnswerStreams) {
  standin(1).reply(ts::StandinReply::streamed({"Still ", "writing"}).held_open());
  auto streaming = submit("local_document_chat", chat("claude", "s-long"));
  ASSERT_TRUE(sink_.wait_for_event(5s));
  // The queue runs the next commands meanwhile, in their order.
  auto listed = submit("list_local_study_artifacts", Json::object());
  auto searched = submit("search_local_chunks", {{"query", "momentum"}});
  ASSERT_EQ(listed.wait_for(5s), std::future_status::ready);
  ASSERT_EQ(searched.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(answer_of(std::move(listed)).is_array());
  EXPECT_FALSE(answer_of(std::move(searched)).empty());
  EXPECT_EQ(streaming.wait_for(0s), std::future_status::timeout);
  // The streamed command answers when its answer ends.
  stops_.stop("s-long");
  EXPECT_EQ(answer_of(std::move(streaming))["answer"], "Still writing");
}

}  // namespace
}  // namespace orvane
