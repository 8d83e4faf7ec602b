// The keyword-count ranking over the library's stored lower-cased copies of
// the passages (library/passage_folds.h), on every core: the passages'
// rowid range is cut into one slice per worker, each worker scans its slice
// on a connection of its own and keeps its best rows, and the bests are
// merged. Each slice is read in a transaction of its own, so no worker holds
// a lock while it waits for another (a writer waiting between two slices
// only delays the second); a search that runs while another process
// rewrites documents may therefore see some slices before that write and
// some after it, as a search a moment earlier or later would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "library/sqlite.h"
#include "result.h"

namespace orvane::retrieval {

struct ScoredPassage {
  std::int64_t chunk_rowid = 0;
  std::int64_t score = 0;
};

// The best `limit` passages with a score above 0, in the ranking's order:
// score descending, then document title (bytes) ascending, then position
// ascending, then document id ascending. `db` is the caller's connection to
// the library in `directory` (the workers open their own); every document in
// scope must have its copies (passage_folds_ready). Scores are
// passage_score's exactly.
Result<std::vector<ScoredPassage>> scan_folded_passages(
    const std::filesystem::path& directory, library::Database& db,
    const std::optional<std::string>& document_id, const std::vector<std::string>& terms,
    std::size_t limit);

}  // namespace orvane::retrieval
