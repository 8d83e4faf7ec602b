#include "support/embedding_standin.h"

#include <httplib.h>

#include <csignal>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

namespace orvane::test_support {
namespace {

using EmbedJson = nlohmann::json;

// At most one of these is removed, and only from the very start of the text.
constexpr std::string_view kPrefixes[] = {"search_document: ", "search_query: "};

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

struct Token {
  std::string word;  // empty for a character that is not part of a word
};

// For example "search_query: Car-2 go!" gives "car", an empty token for '-', "2", "go" and an
// empty token for '!': five tokens, since spaces make none.
std::vector<Token> tokens_in(std::string_view text) {
  for (const std::string_view prefix : kPrefixes) {
    if (text.starts_with(prefix)) {
      text.remove_prefix(prefix.size());
      break;
    }
  }
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < text.size();) {
    if (is_word_char(text[i])) {
      std::string word;
      while (i < text.size() && is_word_char(text[i])) {
        word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(text[i]))));
        ++i;
      }
      tokens.push_back({std::move(word)});
    } else {
      if (!is_space(text[i])) tokens.push_back({});
      ++i;
    }
  }
  return tokens;
}

}  // namespace

struct EmbeddingStandin::State {
  std::size_t dimensions = 64;
  mutable std::mutex mutex;
  std::vector<std::string> models = {"nomic-embed-text"};
  std::map<std::string, std::size_t> words;
  std::size_t context = 8192;
  std::optional<std::pair<int, std::string>> scripted;
  std::vector<Input> inputs;
  httplib::Server server;
  int port = 0;
  std::thread thread;

  // With mutex held. The prefix counts as three tokens ("search", "_", ...)
  // plus the two markers; cut: only the first tokens that fit are read.
  std::pair<std::vector<float>, std::size_t> embed(const std::string& text) const {
    const std::vector<Token> tokens = tokens_in(text);
    // Must match the 5 that tokens_of adds, or predicted counts drift from what the server
    // reports.
    const std::size_t overhead = 5;
    const std::size_t total = tokens.size() + overhead;
    const std::size_t read = std::min(total, context);
    std::vector<float> vector(dimensions, 0.0f);
    // The first five read slots go to the overhead, so only read - 5 tokens are counted; with
    // context 8 and 6 tokens, total is 11, read is 8, and tokens 0 to 2 count. A context of 5 or
    // less counts no words.
    for (std::size_t i = 0; i + overhead < read && i < tokens.size(); ++i) {
      const auto known = words.find(tokens[i].word);
      // Components at or past dimensions are ignored rather than indexed.
      if (known != words.end() && known->second < dimensions) vector[known->second] += 1.0f;
    }
    // A text without known words still gets a direction of its own.
    bool empty = true;
    for (const float v : vector) empty = empty && v == 0.0f;
    if (empty) vector[dimensions - 1] = 1.0f;
    return {vector, read};
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    // Checked before the path, so a scripted answer replaces 404s and bad requests too.
    if (scripted) {
      res.status = scripted->first;
      res.set_content(scripted->second, "application/json");
      return;
    }
    if (req.method != "POST" || req.path != "/api/embed") {
      res.status = 404;
      res.set_content("404 page not found", "text/plain");
      return;
    }
    // Parsing without exceptions turns malformed JSON into a non-object value, which the next
    // check answers with 400.
    const EmbedJson body = EmbedJson::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("model") || !body["model"].is_string()) {
      res.status = 400;
      res.set_content(R"({"error":"invalid request"})", "application/json");
      return;
    }
    const std::string model = body["model"];
    if (std::ranges::find(models, model) == models.end()) {
      res.status = 404;
      res.set_content(
          EmbedJson{{"error", "model \"" + model + "\" not found, try pulling it first"}}.dump(),
          "application/json");
      return;
    }
    std::vector<std::string> texts;
    // An input that is neither a string nor an array yields no texts: an empty embeddings array
    // and a prompt_eval_count of 0.
    if (body["input"].is_string()) {
      texts.push_back(body["input"]);
    } else if (body["input"].is_array()) {
      for (const auto& one : body["input"]) texts.push_back(one.get<std::string>());
    }
    EmbedJson embeddings = EmbedJson::array();
    std::size_t evaluated = 0;
    for (const std::string& text : texts) {
      // Each text is recorded before it is embedded, so inputs() keeps arrival order across
      // requests.
      inputs.push_back({model, text});
      auto [vector, read] = embed(text);
      embeddings.push_back(vector);
      evaluated += read;
    }
    res.set_content(EmbedJson{{"model", model},
                              {"embeddings", embeddings},
                              {"total_duration", 1000},
                              {"load_duration", 10},
                              {"prompt_eval_count", evaluated}}
                        .dump(),
                    "application/json");
  }
};

EmbeddingStandin::EmbeddingStandin(std::size_t dimensions) : state_(std::make_unique<State>()) {
  // SIGPIPE is ignored for the whole process, so writing to a client that hung up cannot end the
  // test run.
  std::signal(SIGPIPE, SIG_IGN);
  state_->dimensions = dimensions;
  auto& server = state_->server;
  // Idle kept-alive connections close after one second.
  server.set_keep_alive_timeout(1);
  // The raw State pointer stays valid in handlers because the destructor joins the server thread
  // before state_ is freed.
  server.Post(".*", [state = state_.get()](const httplib::Request& req, httplib::Response& res) {
    state->handle(req, res);
  });
  server.Get(".*", [state = state_.get()](const httplib::Request& req, httplib::Response& res) {
    state->handle(req, res);
  });
  state_->port = server.bind_to_any_port("127.0.0.1");
  if (state_->port <= 0) throw std::runtime_error("the stand-in server could not bind a port");
  state_->thread = std::thread([&server] { server.listen_after_bind(); });
  // Waits up to about five seconds; if the server is still not running then, construction returns
  // without an error.
  for (int i = 0; i < 5000 && !server.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

EmbeddingStandin::~EmbeddingStandin() {
  state_->server.stop();
  state_->thread.join();
}

std::string EmbeddingStandin::base_url() const {
  return "http://127.0.0.1:" + std::to_string(state_->port);
}

void EmbeddingStandin::set_models(std::vector<std::string> models) {
  std::lock_guard lock(state_->mutex);
  state_->models = std::move(models);
}

void EmbeddingStandin::set_words(std::map<std::string, std::size_t> word_to_component) {
  std::lock_guard lock(state_->mutex);
  state_->words = std::move(word_to_component);
}

void EmbeddingStandin::set_context(std::size_t tokens) {
  std::lock_guard lock(state_->mutex);
  state_->context = tokens;
}

void EmbeddingStandin::script(std::optional<std::pair<int, std::string>> status_and_body) {
  std::lock_guard lock(state_->mutex);
  state_->scripted = std::move(status_and_body);
}

std::vector<EmbeddingStandin::Input> EmbeddingStandin::inputs() const {
  std::lock_guard lock(state_->mutex);
  return state_->inputs;
}

void EmbeddingStandin::clear_inputs() {
  std::lock_guard lock(state_->mutex);
  state_->inputs.clear();
}

std::vector<float> EmbeddingStandin::vector_of(const std::string& text) const {
  std::lock_guard lock(state_->mutex);
  return state_->embed(text).first;
}

std::size_t EmbeddingStandin::tokens_of(const std::string& text) const {
  // Ignores the context, so this can exceed the read count embed reports for long texts.
  return tokens_in(text).size() + 5;
}

}  // namespace orvane::test_support
