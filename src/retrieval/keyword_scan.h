// The keyword-count ranking over the library's stored lower-cased copies of
// the passages (library/passage_folds.h), on every core: the documents'
// files are shared out among one worker per core by size, each worker reads
// its files and keeps its best passages, and the bests are merged. The
// workers touch no database: the caller reads the list of files (a
// consistent view of the library) and, afterwards, the rows of the best
// passages; the files are never changed in place, so a document parsed
// again meanwhile is searched as it was when the search began.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library/passage_folds.h"
#include "result.h"

namespace orvane::retrieval {

struct ScoredPassage {
  std::int64_t chunk_rowid = 0;
  std::int64_t score = 0;
};

// The best `limit` passages of the files with a score above 0, in the
// ranking's order: score descending, then document title (bytes) ascending,
// then position ascending, then document id ascending. Scores are
// passage_score's exactly. Nothing when a file is not as listed (removed or
// cut short since it was written): the caller then reads the passages
// themselves.
std::optional<std::vector<ScoredPassage>> scan_folded_passages(
    const std::vector<library::FoldFile>& files, const std::vector<std::string>& terms,
    std::size_t limit);

}  // namespace orvane::retrieval
