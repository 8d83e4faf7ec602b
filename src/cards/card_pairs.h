// Question-and-answer pairs read from a quiz's text, to become cards.
//
// The format is the one the local quiz writes and the card-pair instruction
// asks a service for: a line "Q{n}: question", then a line "Answer: answer"
// (or "A{n}: answer"), the answer running on over further lines until a
// blank line or the next question. Markdown emphasis around the labels
// ("**Q1:**") is tolerated. Whatever does not make a pair (a preamble, a
// question without an answer) is kept, not dropped, so the learner sees it.
// The text is outside input (a service's reply): any bytes are safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "record.h"

namespace orvane::cards {

struct CardPair {
  std::string front;
  std::string back;

  bool operator==(const CardPair&) const = default;

  static constexpr std::string_view record_name = "CardPair";
  static constexpr auto fields =
      std::tuple{field("front", &CardPair::front), field("back", &CardPair::back)};
};

struct ParsedPairs {
  std::vector<CardPair> pairs;
  std::vector<std::string> unparsed;  // each a block of lines, trimmed

  bool operator==(const ParsedPairs&) const = default;
};

ParsedPairs parse_card_pairs(std::string_view text);

// Pairs made for the learner to keep as cards: what was read, what was not,
// and the passages the text came from. When `pairs_follow_sources` is true
// (the local quiz writes question i from passage i), pair i's passage is
// source_chunk_ids[i].
struct CardPairs {
  std::vector<CardPair> pairs;
  std::vector<std::string> unparsed;
  std::vector<std::string> source_chunk_ids;
  bool pairs_follow_sources = false;
  std::string provider;

  static constexpr std::string_view record_name = "CardPairs";
  static constexpr auto fields =
      std::tuple{field("pairs", &CardPairs::pairs), field("unparsed", &CardPairs::unparsed),
                 field("source_chunk_ids", &CardPairs::source_chunk_ids),
                 field("pairs_follow_sources", &CardPairs::pairs_follow_sources),
                 field("provider", &CardPairs::provider)};
};

}  // namespace orvane::cards
