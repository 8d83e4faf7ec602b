#include "retrieval/term_counter.h"

#include <algorithm>
#include <numeric>

namespace orvane::retrieval {
namespace {

struct Edge {
  std::uint32_t parent;
  unsigned char byte;
  std::uint32_t child;
};

}  // namespace

TermCounter::TermCounter(std::span<const std::string> terms, std::size_t dense_entries) {
  // The trie, built from the terms in byte order: a state's children then
  // appear in byte order too, and the child to follow is always the one added
  // last, so insertion needs no lookup structure.
  std::vector<std::uint32_t> order(terms.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return terms[a] < terms[b]; });
  std::vector<Edge> edges;
  std::vector<int> last_byte{-1};
  std::vector<std::uint32_t> last_child{0};
  std::vector<std::uint32_t> term_at{kNone};
  for (const std::uint32_t term : order) {
    std::uint32_t state = 0;
    for (const char ch : terms[term]) {
      const auto byte = static_cast<unsigned char>(ch);
      if (last_byte[state] == byte) {
        state = last_child[state];
        continue;
      }
      const auto created = static_cast<std::uint32_t>(term_at.size());
      edges.push_back({state, byte, created});
      last_byte[state] = byte;
      last_child[state] = created;
      last_byte.push_back(-1);
      last_child.push_back(0);
      term_at.push_back(kNone);
      state = created;
    }
    term_at[state] = term;
  }
  const std::size_t states = term_at.size();

  // Group the edges by parent (stable, so each group stays in byte order) and
  // renumber the states breadth first.
  std::vector<std::uint32_t> group_begin(states + 1, 0);
  for (const Edge& edge : edges) ++group_begin[edge.parent + 1];
  std::partial_sum(group_begin.begin(), group_begin.end(), group_begin.begin());
  std::vector<Edge> grouped(edges.size());
  {
    std::vector<std::uint32_t> next(group_begin.begin(), group_begin.end() - 1);
    for (const Edge& edge : edges) grouped[next[edge.parent]++] = edge;
  }
  std::vector<std::uint32_t> breadth_first{0};  // new number -> trie state
  breadth_first.reserve(states);
  std::vector<std::uint32_t> renumbered(states, 0);  // trie state -> new number
  edge_begin_.reserve(states + 1);
  edge_bytes_.reserve(edges.size());
  edge_targets_.reserve(edges.size());
  for (std::size_t at = 0; at < breadth_first.size(); ++at) {
    const std::uint32_t state = breadth_first[at];
    edge_begin_.push_back(static_cast<std::uint32_t>(edge_bytes_.size()));
    for (std::uint32_t e = group_begin[state]; e < group_begin[state + 1]; ++e) {
      renumbered[grouped[e].child] = static_cast<std::uint32_t>(breadth_first.size());
      breadth_first.push_back(grouped[e].child);
      edge_bytes_.push_back(grouped[e].byte);
      edge_targets_.push_back(renumbered[grouped[e].child]);
    }
  }
  edge_begin_.push_back(static_cast<std::uint32_t>(edge_bytes_.size()));
  term_at_.resize(states);
  for (std::size_t s = 0; s < states; ++s) term_at_[s] = term_at[breadth_first[s]];

  std::vector<unsigned char> class_byte{0};  // a byte of each class
  for (const unsigned char byte : edge_bytes_) {
    if (class_of_[byte] == 0) {
      class_of_[byte] = static_cast<std::uint16_t>(class_byte.size());
      class_byte.push_back(byte);
    }
  }
  classes_ = class_byte.size();
  dense_states_ = std::clamp<std::size_t>(dense_entries / classes_, 1, states);
  dense_.resize(dense_states_ * classes_);

  term_length_.resize(terms.size());
  for (std::size_t t = 0; t < terms.size(); ++t) {
    term_length_[t] = static_cast<std::uint32_t>(terms[t].size());
  }
  fail_.assign(states, 0);
  first_output_.assign(states, kNone);
  next_output_.assign(states, kNone);
  // In breadth-first order every state's failure target, and everything down
  // its chain, is complete before the state's own row and children need it.
  for (std::uint32_t s = 0; s < states; ++s) {
    if (s < dense_states_) {
      std::uint32_t* row = &dense_[s * classes_];
      row[0] = 0;
      for (std::size_t k = 1; k < classes_; ++k) {
        const std::uint32_t next = child(s, class_byte[k]);
        row[k] = next != kNone ? next : s == 0 ? 0 : dense_[fail_[s] * classes_ + k];
      }
    }
    for (std::uint32_t e = edge_begin_[s]; e < edge_begin_[s + 1]; ++e) {
      const std::uint32_t target = edge_targets_[e];
      fail_[target] = s == 0 ? 0 : step(fail_[s], edge_bytes_[e]);
      next_output_[target] = first_output_[fail_[target]];
      first_output_[target] = term_at_[target] != kNone ? target : next_output_[target];
    }
  }

  seen_in_.assign(terms.size(), 0);
  free_from_.assign(terms.size(), 0);
  hit_index_.assign(terms.size(), 0);
}

std::uint32_t TermCounter::child(std::uint32_t state, unsigned char byte) const {
  const auto* first = edge_bytes_.data() + edge_begin_[state];
  const auto* last = edge_bytes_.data() + edge_begin_[state + 1];
  const auto* at =
      last - first <= 8 ? std::find(first, last, byte) : std::lower_bound(first, last, byte);
  if (at == last || *at != byte) return kNone;
  return edge_targets_[static_cast<std::size_t>(at - edge_bytes_.data())];
}

std::uint32_t TermCounter::step(std::uint32_t state, unsigned char byte) const {
  for (;;) {
    if (state < dense_states_) return dense_[state * classes_ + class_of_[byte]];
    if (const std::uint32_t next = child(state, byte); next != kNone) return next;
    state = fail_[state];
  }
}

void TermCounter::record(std::uint32_t term, std::size_t end) {
  if (seen_in_[term] != serial_) {
    seen_in_[term] = serial_;
    free_from_[term] = 0;
    hit_index_[term] = hits_.size();
    hits_.push_back({term, 0});
  }
  // Occurrences of one term complete in order of their starts, so counting
  // each one that starts at or after the end of the last counted one is the
  // left-to-right non-overlapping count.
  if (end - term_length_[term] >= free_from_[term]) {
    ++hits_[hit_index_[term]].count;
    free_from_[term] = end;
  }
}

std::span<const TermCounter::Hit> TermCounter::count(std::string_view text) {
  ++serial_;
  hits_.clear();
  std::uint32_t state = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // The dense row inline: with a page's worth of terms every state has one.
    state = state < dense_states_ ? dense_[state * classes_ + class_of_[byte]] : step(state, byte);
    for (std::uint32_t out = first_output_[state]; out != kNone; out = next_output_[out]) {
      record(term_at_[out], i + 1);
    }
  }
  return hits_;
}

}  // namespace orvane::retrieval
