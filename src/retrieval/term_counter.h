// Counts how often each of many terms occurs in a text, for all terms in one
// pass over the text (an Aho-Corasick automaton over bytes).
//
// A term's count is its number of non-overlapping occurrences, taken left to
// right ("aa" occurs twice in "aaaaa"), exactly what repeated substring
// searches from the end of the previous hit give. So a query of a whole page
// costs about one scan of each passage instead of one scan per term.
//
// Built once per search and reused for every passage; not thread-safe. The
// transition table is dense (one row per state) for the states nearest the
// root, up to a budget of entries; deeper states keep their few edges and fall
// back along failure links. Memory is therefore bounded by the total length of
// the terms plus the budget, whatever the query.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::retrieval {

class TermCounter {
 public:
  // Entries of the dense table when the caller does not say: 4 MiB, enough
  // for every state of a page's worth of terms.
  static constexpr std::size_t kDefaultDenseEntries = std::size_t{1} << 20;

  // terms must be distinct and non-empty. dense_entries bounds the dense
  // table; the root always has a dense row.
  explicit TermCounter(std::span<const std::string> terms,
                       std::size_t dense_entries = kDefaultDenseEntries);

  struct Hit {
    std::uint32_t term;  // index into the terms given to the constructor
    std::int64_t count;  // non-overlapping occurrences, at least 1
  };

  // The terms that occur in text with their counts, in order of first
  // completed occurrence. Valid until the next call.
  std::span<const Hit> count(std::string_view text);

  std::size_t state_count() const { return fail_.size(); }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  std::uint32_t child(std::uint32_t state, unsigned char byte) const;
  std::uint32_t step(std::uint32_t state, unsigned char byte) const;
  void record(std::uint32_t term, std::size_t end);

  // Byte classes: each byte that occurs in some term has a class of its own;
  // every other byte is class 0 and always leads back to the root.
  std::uint16_t class_of_[256] = {};
  std::size_t classes_ = 1;

  // Trie edges of state s: edge_bytes_/edge_targets_ [edge_begin_[s], edge_begin_[s + 1]),
  // sorted by byte. States are numbered breadth first, so a state's failure
  // target always has a smaller number.
  std::vector<std::uint32_t> edge_begin_;
  std::vector<unsigned char> edge_bytes_;
  std::vector<std::uint32_t> edge_targets_;
  std::vector<std::uint32_t> fail_;
  // The term ending at the state, or kNone; and the nearest state down the
  // failure chain (the state itself first) where a term ends.
  std::vector<std::uint32_t> term_at_;
  std::vector<std::uint32_t> first_output_;
  std::vector<std::uint32_t> next_output_;
  std::vector<std::uint32_t> term_length_;

  std::size_t dense_states_ = 1;
  std::vector<std::uint32_t> dense_;  // dense_states_ x classes_

  // Per-text counting, reset lazily by a text serial.
  std::uint64_t serial_ = 0;
  std::vector<std::uint64_t> seen_in_;
  std::vector<std::size_t> free_from_;  // where the next counted occurrence may start
  std::vector<std::size_t> hit_index_;
  std::vector<Hit> hits_;
};

}  // namespace orvane::retrieval
