// Passage vectors for semantic search: one row of local_passage_vectors per
// passage and embedding model, the vector as float32 components scaled to
// length 1, so that a dot product is the cosine similarity.
//
// Vectors are deleted with their passage (the table's foreign key), so a
// document parsed again or removed leaves none behind. The nearest-passage
// search reads every vector in scope and keeps the best (a brute-force scan:
// no approximate index to keep in step with the passages).
//
// Every function uses the caller's connection and opens no transaction of
// its own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/sqlite.h"
#include "result.h"

namespace orvane::library {

// A passage as the embedding job reads it, in the document's order.
struct PassageForVector {
  std::string chunk_id;
  std::int64_t rowid = 0;
  std::string section_title;
  std::string text;
  bool has_vector = false;  // for the model asked about
};

// The document's passages by position (from the offset-th, at most count
// of them), each saying whether it has a vector for the model.
Result<std::vector<PassageForVector>> passages_for_vectors(
    Database& db, std::string_view document_id, std::string_view model, std::size_t offset = 0,
    std::optional<std::size_t> count = std::nullopt);

// Documents with at least one passage without a vector for the model,
// oldest first.
Result<std::vector<std::string>> documents_missing_vectors(Database& db, std::string_view model);

// Stores (or replaces) the passage's vector for the model. The vector must
// already have length 1. Fails for a passage that no longer exists.
Result<void> store_passage_vector(Database& db, const PassageForVector& passage,
                                  std::string_view model, std::uint32_t parts,
                                  std::span<const float> vector, std::int64_t now_seconds);

// A stored vector read back, for tests and the bench.
struct StoredVector {
  std::uint32_t parts = 0;
  std::vector<float> vector;
};
Result<std::optional<StoredVector>> read_passage_vector(Database& db, std::string_view chunk_id,
                                                        std::string_view model);

// How many passages in scope (one document, or the library when none) have
// a vector for the model.
Result<std::int64_t> count_passage_vectors(Database& db,
                                           const std::optional<std::string>& document_id,
                                           std::string_view model);

struct NearPassage {
  std::int64_t rowid = 0;
  float similarity = 0;
};

// The `count` passages in scope whose vectors for the model are nearest the
// query (length 1, the same number of components), most similar first, ties
// by rowid. Vectors of another length are skipped.
Result<std::vector<NearPassage>> nearest_passages(Database& db,
                                                  const std::optional<std::string>& document_id,
                                                  std::string_view model,
                                                  std::span<const float> query, std::size_t count);

}  // namespace orvane::library
