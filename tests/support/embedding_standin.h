// A real HTTP server on 127.0.0.1 standing in for Ollama's embedding
// endpoint (POST /api/embed, {"model", "input"} in, {"model",
// "embeddings", "prompt_eval_count"} out), with vectors that are a
// deterministic function of the input's words, so tests can say which
// texts are near each other:
//
//   The document or query prefix is dropped. Each word (a run of ASCII
//   letters and digits, lower-cased) found in the test's word table adds 1
//   to the component the table gives it; other words add nothing, and a
//   text without any known word points along the last component. So
//   "car" and "automobile" are one meaning when both are given component 0.
//
// Tokens are counted like a WordPiece tokenizer at least counts them: one per
// word, one per other visible character, two more for the markers. An input
// of more tokens than the context is cut to its first words, as Ollama cuts
// it without saying so, and prompt_eval_count is then the context.
//
// Unknown models get Ollama's 404; a scripted status and body replace every
// answer when set. Every input is recorded in arrival order.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::test_support {

class EmbeddingStandin {
 public:
  // Throws std::runtime_error when no port can be bound.
  explicit EmbeddingStandin(std::size_t dimensions = 64);
  ~EmbeddingStandin();
  EmbeddingStandin(const EmbeddingStandin&) = delete;
  EmbeddingStandin& operator=(const EmbeddingStandin&) = delete;

  std::string base_url() const;

  void set_models(std::vector<std::string> models);  // {"nomic-embed-text"} until set
  void set_words(std::map<std::string, std::size_t> word_to_component);
  void set_context(std::size_t tokens);  // 8192 until set
  // Every request answered with this instead (none: back to embedding).
  void script(std::optional<std::pair<int, std::string>> status_and_body);

  struct Input {
    std::string model;
    std::string text;  // as sent, prefix included
  };
  std::vector<Input> inputs() const;
  void clear_inputs();

  // The vector the stand-in gives text (prefix and all), before scaling,
  // and how many tokens it counts in it: for tests that predict answers.
  std::vector<float> vector_of(const std::string& text) const;
  std::size_t tokens_of(const std::string& text) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orvane::test_support
