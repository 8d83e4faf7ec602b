/*
 * Turns text into unit-length vectors through an HTTP embedding server, checks the server's
 * replies, stores the on/off setting and the model name, and fuses ranked lists of ids. embed_text
 * starts embed_piece, which sends the prefix and the text through embed_once and reads the reply
 * with embedding_from_reply. When the reply says fewer tokens were read than least_tokens allows
 * for the input, embed_piece cuts the text at middle_cut, embeds both halves recursively, and
 * merges them weighted by their token counts. Settings are read from and written to the library
 * database, and fuse_rankings and fused_score use no shared state.
 */
#include "retrieval/semantic_search.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>

#include "library/database.h"
#include "text/unicode.h"

namespace orvane::retrieval {
namespace {

using Json = nlohmann::json;

// A text cut in halves at most this many times (up to 64 parts): a passage
// is a few hundred words, far below that even for a model of 256 tokens.
constexpr int kMostSplits = 6;

// An embedding reply is three levels deep ({"embeddings": [[...]]}).
// Containers below this depth are dropped as they open, so a hostile body
// never builds a tree deep enough to exhaust the stack.
constexpr int kMaxEmbeddingReplyDepth = 8;

// Parses without exceptions, and drops every object or array that opens too deep, so that a reply
// nested a hundred thousand levels is never built.
Json parse_shallow(const std::string& body) {
  const Json::parser_callback_t keep = [](int depth, Json::parse_event_t event, Json&) {
    const bool opens =
        event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    // Any event other than a container opening is kept. A container opening at depth 8 or more is
    // discarded along with its contents.
    return !opens || depth < kMaxEmbeddingReplyDepth;
  };
  // The third argument turns exceptions off. A body that is not JSON gives a discarded value,
  // which is not an object, so each caller's is_object check fails instead of the parse throwing.
  return Json::parse(body, keep, false);
}

// The server's own words, when its error reply carries them ({"error": ...}).
std::string server_error(const std::string& body) {
  // This returns an empty string when the body is not a JSON object, has no "error" key, or holds
  // a non-string there. The text is passed through repair_utf8 before it goes into an error
  // message.
  const Json parsed = parse_shallow(body);
  if (parsed.is_object()) {
    const auto error = parsed.find("error");
    if (error != parsed.end() && error->is_string()) {
      return text::repair_utf8(error->get<std::string>());
    }
  }
  return {};
}

Result<EmbeddingReply> embed_once(const EmbeddingServer& server, std::string_view model,
                                  const std::string& input, std::chrono::milliseconds timeout) {
  // With no client or no URL, this fails before any request is built.
  if (server.http == nullptr || server.base_url.empty()) {
    return fail(std::string("No Ollama server is set up."));
  }
  platform::HttpRequest request;
  request.method = "POST";
  request.url = server.base_url + std::string(kEmbedPath);
  request.headers = {{"Content-Type", "application/json"}};
  // The replace error handler swaps invalid UTF-8 in the input for replacement characters, so
  // dumping the body does not throw.
  request.body =
      Json{{"model", model}, {"input", input}}.dump(-1, ' ', false, Json::error_handler_t::replace);
  request.timeout = timeout;
  auto reply = server.http->send(request);
  // Only a transport failure ends here. A reply with any HTTP status, errors included, goes on to
  // embedding_from_reply.
  if (!reply) {
    return fail("Ollama is not reachable at " + server.base_url + " (" + reply.error() + ").");
  }
  return embedding_from_reply(*reply, model);
}

// The squares are summed in double. The test !(length > 0) is also true for NaN, so a zero or NaN
// vector is left as it is. Example: {3, 4} has length 5 and becomes {0.6, 0.8}.
void normalise(std::vector<float>& vector) {
  double length = 0;
  for (const float value : vector) length += static_cast<double>(value) * value;
  length = std::sqrt(length);
  if (!(length > 0)) return;
  for (float& value : vector) value = static_cast<float>(value / length);
}

// The cut nearest the middle of text at white space, else at a character
// boundary; npos when text cannot be cut (one character).
std::size_t middle_cut(std::string_view text) {
  // The first pass walks every code point and keeps the white space start nearest the middle. On
  // equal distances the earlier one wins, because the comparison is strict. Position 0 is skipped
  // so the first half is never empty. Example: "ab cd ef" has size 8 and middle 4, with spaces at
  // 2 and 5, so the cut is at 5. Negative values from next_code_point are never cut points.
  const std::size_t middle = text.size() / 2;
  std::size_t best = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const std::int32_t c = text::next_code_point(text, i);
    if (at > 0 && c >= 0 && text::is_white_space(static_cast<char32_t>(c))) {
      if (best == std::string_view::npos || (at > middle ? at - middle : middle - at) <
                                                (best > middle ? best - middle : middle - best)) {
        best = at;
      }
    }
  }
  if (best != std::string_view::npos) return best;
  // With no white space, the cut goes at the first code point boundary at or past the middle, so a
  // multibyte character is never split. Text of a single character has only boundary 0, which is
  // excluded, so the result is npos.
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    text::next_code_point(text, i);
    if (at >= middle && at > 0) return at;
  }
  return std::string_view::npos;
}

// weight is the sum of the least-token counts of the inputs behind the vector, and parts is the
// number of requests whose vectors went into it.
struct Piece {
  std::vector<float> vector;  // as the server gave it, length 1 after normalise
  std::size_t weight = 0;
  std::uint32_t parts = 0;
};

Result<Piece> embed_piece(const EmbeddingServer& server, std::string_view model,
                          std::string_view prefix, std::string_view text,
                          std::chrono::milliseconds timeout, int splits_left) {
  // Each request carries the prefix, and so does each half, which is why least_tokens is counted
  // over the prefixed input.
  const std::string input = std::string(prefix) + std::string(text);
  auto reply = embed_once(server, model, input, timeout);
  if (!reply) return fail(std::move(reply.error()));
  const std::size_t least = least_tokens(input);
  // A reply that gives no token count is never treated as cut short.
  const bool cut_short =
      reply->prompt_tokens && *reply->prompt_tokens < static_cast<std::int64_t>(least);
  // When the split budget is spent or the text cannot be cut, the possibly truncated vector is
  // kept. kMostSplits of 6 allows recursion six deep, at most 64 leaf requests.
  const std::size_t at = cut_short && splits_left > 0 ? middle_cut(text) : std::string_view::npos;
  if (at == std::string_view::npos) {
    normalise(reply->vector);
    // The weight is at least 1, so an input with no countable tokens still counts in a merge.
    return Piece{std::move(reply->vector), std::max<std::size_t>(least, 1), 1};
  }
  // Both halves are trimmed, so the space at the cut is sent with neither. A failure in the first
  // half returns before the second request is sent.
  auto first =
      embed_piece(server, model, prefix, text::trim(text.substr(0, at)), timeout, splits_left - 1);
  if (!first) return first;
  auto second =
      embed_piece(server, model, prefix, text::trim(text.substr(at)), timeout, splits_left - 1);
  if (!second) return second;
  if (first->vector.size() != second->vector.size()) {
    return fail(std::string("Ollama gave vectors of different lengths for one model."));
  }
  Piece whole{std::vector<float>(first->vector.size()), first->weight + second->weight,
              first->parts + second->parts};
  // This is a weighted sum, in double, of two unit vectors. With equal weights (9 and 9 in the
  // tests) the sum points the same way as their plain average, and the normalise call then scales
  // it back to length 1.
  for (std::size_t i = 0; i < whole.vector.size(); ++i) {
    whole.vector[i] = static_cast<float>(first->vector[i] * static_cast<double>(first->weight) +
                                         second->vector[i] * static_cast<double>(second->weight));
  }
  normalise(whole.vector);
  return whole;
}

}  // namespace

// A setting that was never written reads as off, because an empty optional never equals "on". A
// missing or empty model keeps the default.
Result<SemanticSearchSettings> load_semantic_search(library::Database& db) {
  SemanticSearchSettings settings;
  auto enabled = library::read_setting(db, kSemanticSearchSetting);
  if (!enabled) return fail(enabled.error());
  settings.enabled = *enabled == "on";
  auto model = library::read_setting(db, kEmbeddingModelSetting);
  if (!model) return fail(model.error());
  if (*model && !(*model)->empty()) settings.model = **model;
  return settings;
}

Result<SemanticSearchSettings> load_semantic_search(const std::filesystem::path& directory) {
  auto db = library::open_library_database(directory);
  if (!db) return fail(db.error());
  return load_semantic_search(*db);
}

// The name is trimmed, a blank name becomes the default, and then the length, control bytes (below
// 0x20 and 0x7f) and UTF-8 are checked. A refused name fails before the database is opened. The
// settings returned are the normalised ones that were written.
Result<SemanticSearchSettings> save_semantic_search(const std::filesystem::path& directory,
                                                    SemanticSearchSettings settings) {
  settings.model = std::string(text::trim(settings.model));
  if (settings.model.empty()) settings.model = kDefaultEmbeddingModel;
  if (settings.model.size() > kMaxEmbeddingModelBytes ||
      std::ranges::any_of(
          settings.model,
          [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }) ||
      !text::is_valid_utf8(settings.model)) {
    return fail(std::string("The embedding model must be an Ollama model name, such as ") +
                std::string(kDefaultEmbeddingModel) + ".");
  }
  auto db = library::open_library_database(directory);
  if (!db) return fail(db.error());
  // Both writes run inside one in_transaction call. When the first write fails, its result is
  // returned and the model is not written.
  auto saved = library::in_transaction(*db, [&]() -> Result<void> {
    if (auto on =
            library::write_setting(*db, kSemanticSearchSetting, settings.enabled ? "on" : "off");
        !on) {
      return on;
    }
    return library::write_setting(*db, kEmbeddingModelSetting, settings.model);
  });
  if (!saved) return fail(saved.error());
  return settings;
}

Result<EmbeddingReply> embedding_from_reply(const platform::HttpResponse& reply,
                                            std::string_view model) {
  // A 404 is read as a missing model only when the server's error text contains both "not found"
  // and "model". Any other 404 is read as a server that is too old.
  if (reply.status == 404) {
    // Ollama answers 404 both for a model it does not have and (an older
    // server) for a path it does not know.
    const std::string said = server_error(reply.body);
    if (said.find("not found") != std::string::npos && said.find("model") != std::string::npos) {
      return fail("The embedding model \"" + std::string(model) +
                  "\" is not installed in Ollama (ollama pull " + std::string(model) + ").");
    }
    return fail("This Ollama server cannot embed texts (" + platform::status_line(404) +
                "); a newer Ollama is needed.");
  }
  // For a status outside 2xx the message ends with the server's words when it gave any. Example:
  // 500 with {"error":"out of memory"} gives "500 Internal Server Error: out of memory".
  if (reply.status < 200 || reply.status > 299) {
    const std::string said = server_error(reply.body);
    return fail("Ollama could not embed the text: " + platform::status_line(reply.status) +
                (said.empty() ? std::string() : ": " + said));
  }
  const Json parsed = parse_shallow(reply.body);
  constexpr std::string_view kNotAnEmbedding = "Ollama's reply did not hold an embedding.";
  if (!parsed.is_object()) return fail(std::string(kNotAnEmbedding));
  const auto embeddings = parsed.find("embeddings");
  // The reply must hold exactly one non-empty vector, because each request sends one input. A
  // reply with two vectors is refused.
  if (embeddings == parsed.end() || !embeddings->is_array() || embeddings->size() != 1 ||
      !(*embeddings)[0].is_array() || (*embeddings)[0].empty()) {
    return fail(std::string(kNotAnEmbedding));
  }
  EmbeddingReply out;
  out.vector.reserve((*embeddings)[0].size());
  double length = 0;
  for (const Json& component : (*embeddings)[0]) {
    if (!component.is_number()) return fail(std::string(kNotAnEmbedding));
    // A component beyond float's range would make the vector infinite.
    const auto value = static_cast<float>(component.get<double>());
    if (!std::isfinite(value)) return fail(std::string(kNotAnEmbedding));
    out.vector.push_back(value);
    length += static_cast<double>(value) * value;
  }
  // The length is computed only for this check: an all-zero vector such as [[0,0]] is refused, and
  // the vector is returned unscaled.
  if (!(length > 0) || !std::isfinite(length)) return fail(std::string(kNotAnEmbedding));
  const auto tokens = parsed.find("prompt_eval_count");
  // The JSON library reports both signed and unsigned values as integers, so unsigned ones are
  // excluded here. A parsed non-negative count is usually stored as unsigned, so it takes the
  // second branch, which accepts it only if it fits in int64. A float, a string or a missing key
  // leaves prompt_tokens empty.
  if (tokens != parsed.end() && tokens->is_number_integer() && !tokens->is_number_unsigned()) {
    out.prompt_tokens = tokens->get<std::int64_t>();
  } else if (tokens != parsed.end() && tokens->is_number_unsigned() &&
             tokens->get<std::uint64_t>() <=
                 static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    out.prompt_tokens = static_cast<std::int64_t>(tokens->get<std::uint64_t>());
  }
  return out;
}

// A run counts once, when it begins. White space, control characters and bytes that do not decode
// end a run without counting. Ideographs form one kind of run, and letters, digits and marks
// another. Any other character counts alone and ends the run. Examples: "end." gives 2, "a,b;c"
// gives 5, and "数据 and 库" gives 3.
std::size_t least_tokens(std::string_view text) {
  std::size_t count = 0;
  enum class Run { kNone, kWord, kIdeographs } run = Run::kNone;
  for (std::size_t i = 0; i < text.size();) {
    const std::int32_t c = text::next_code_point(text, i);
    if (c < 0 || text::is_white_space(static_cast<char32_t>(c)) || u_iscntrl(c)) {
      run = Run::kNone;
    } else if (u_hasBinaryProperty(c, UCHAR_IDEOGRAPHIC)) {
      if (run != Run::kIdeographs) ++count;
      run = Run::kIdeographs;
    } else if (u_isalnum(c) || u_charType(c) == U_NON_SPACING_MARK ||
               u_charType(c) == U_COMBINING_SPACING_MARK) {
      if (run != Run::kWord) ++count;
      run = Run::kWord;
    } else {
      ++count;
      run = Run::kNone;
    }
  }
  return count;
}

Result<EmbeddedText> embed_text(const EmbeddingServer& server, std::string_view model,
                                std::string_view prefix, std::string_view text,
                                std::chrono::milliseconds timeout) {
  // Each call starts with the full split budget. The parts count is passed back so that callers
  // can store it with the vector.
  auto piece = embed_piece(server, model, prefix, text, timeout, kMostSplits);
  if (!piece) return fail(std::move(piece.error()));
  return EmbeddedText{std::move(piece->vector), piece->parts};
}

std::vector<FusedRank> fuse_rankings(const std::vector<std::vector<std::int64_t>>& rankings,
                                     int k) {
  struct Sum {
    double score = 0;
    std::size_t best_rank = std::numeric_limits<std::size_t>::max();
  };
  std::map<std::int64_t, Sum> sums;
  // Within one list, a repeated id is skipped without advancing the rank, so ranks count distinct
  // ids from 1. The map holds one Sum per id across all lists.
  for (const auto& ranking : rankings) {
    std::vector<std::int64_t> seen;
    std::size_t rank = 0;
    for (const std::int64_t id : ranking) {
      if (std::ranges::find(seen, id) != seen.end()) continue;
      seen.push_back(id);
      ++rank;
      Sum& sum = sums[id];
      sum.score += 1.0 / (static_cast<double>(k) + static_cast<double>(rank));
      sum.best_rank = std::min(sum.best_rank, rank);
    }
  }
  std::vector<std::pair<std::int64_t, Sum>> ordered(sums.begin(), sums.end());
  // Ids are ordered by score (highest first), then by best rank (lowest first), then by id.
  // Example: {{1,2,3},{3,4,3}} gives 3 (1/63 + 1/61), then 1 (1/61), then 2 and 4 (1/62 each),
  // with 2 first by id. Empty lists give an empty result.
  std::ranges::sort(ordered, [](const auto& a, const auto& b) {
    if (a.second.score != b.second.score) return a.second.score > b.second.score;
    if (a.second.best_rank != b.second.best_rank) return a.second.best_rank < b.second.best_rank;
    return a.first < b.first;
  });
  std::vector<FusedRank> fused;
  fused.reserve(ordered.size());
  for (const auto& [id, sum] : ordered) fused.push_back({id, sum.score});
  return fused;
}

std::int64_t fused_score(double score) {
  // Example: 2/61 is about 0.0327869, and times one million that rounds to 32787. A score of 0 is
  // raised to the floor of 1.
  return std::max<std::int64_t>(1, std::llround(score * 1e6));
}

}  // namespace orvane::retrieval
