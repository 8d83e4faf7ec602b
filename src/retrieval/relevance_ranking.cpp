#include "retrieval/relevance_ranking.h"

#include <algorithm>
#include <functional>
#include <queue>

#include "library/database.h"
#include "library/passage_index.h"
#include "library/passage_rank_bound.h"
#include "library/passage_tokenizer.h"
#include "library/passage_vectors.h"
#include "retrieval/passages.h"
#include "retrieval/semantic_search.h"
#include "text/word_tokens.h"

namespace orvane::retrieval {
namespace {

// The question's words are also cut in the languages of the documents
// searched (a short question's language is often unclear), in at most this
// many languages in all.
constexpr std::size_t kMostQueryLanguages = 3;

// bm25() is lower for better rows; the records carry "higher is better" as
// an integer, so the score is negated and kept to three decimals. Weights:
// the passage text 1, its section title 2. Only the index is read here: a
// common word matches tens of thousands of passages, and reading each one's
// row to order them cost more than ranking them. Rows that cannot reach the
// best scores read so far (?3, passage_rank_bound.h) are not scored at all.
constexpr std::string_view kScoredRows =
    "SELECT rowid, MAX(1, CAST(round(-bm25(local_passage_index, 1.0, 2.0) * 1000) AS INTEGER))\n"
    "FROM local_passage_index WHERE local_passage_index MATCH ?1\n"
    "AND orvane_may_rank(local_passage_index, ?3, 1.0, 2.0)";
// In one document: FTS5 reads only the rowids between the document's first
// and last passage (?4, ?5; a document's passages are written together, so
// few others lie between), and the rest of the library is not looked at.
// The "+" keeps SQLite from driving the query by the IN list, which runs
// FTS5's whole query once per passage of the document.
constexpr std::string_view kScoredRowsOfDocument =
    "SELECT rowid, MAX(1, CAST(round(-bm25(local_passage_index, 1.0, 2.0) * 1000) AS INTEGER))\n"
    "FROM local_passage_index WHERE local_passage_index MATCH ?1\n"
    "AND rowid BETWEEN ?4 AND ?5\n"
    "AND +rowid IN (SELECT rowid FROM local_chunks WHERE document_id = ?2)\n"
    "AND orvane_may_rank(local_passage_index, ?3, 1.0, 2.0)";
constexpr std::string_view kDocumentRowids =
    "SELECT MIN(rowid), MAX(rowid) FROM local_chunks WHERE document_id = ?1";

// The rows of the few passages that made the cut.
constexpr std::string_view kPassageRow =
    "SELECT c.id, c.document_id, d.title, c.section_id, COALESCE(s.title, ''), c.position, "
    "c.text\n"
    "FROM local_chunks c\n"
    "JOIN local_documents d ON d.id = c.document_id\n"
    "LEFT JOIN local_sections s ON s.id = c.section_id\n"
    "WHERE c.rowid = ?1";

struct Scored {
  std::int64_t score;
  std::int64_t rowid;
};

std::vector<std::string> query_languages(std::string_view query,
                                         const std::vector<std::string>& indexed) {
  std::vector<std::string> languages;
  if (std::string guessed = text::guess_language(query); !guessed.empty()) {
    languages.push_back(std::move(guessed));
  }
  for (const std::string& language : indexed) {
    if (languages.size() >= kMostQueryLanguages) break;
    if (std::ranges::find(languages, language) == languages.end()) languages.push_back(language);
  }
  if (languages.empty()) languages.emplace_back();
  return languages;
}

}  // namespace

std::optional<PassageRanking> parse_passage_ranking(std::string_view name) {
  if (name == "relevance") return PassageRanking::kRelevance;
  if (name == "keyword") return PassageRanking::kKeyword;
  return std::nullopt;
}

std::string_view passage_ranking_name(PassageRanking ranking) {
  return ranking == PassageRanking::kKeyword ? "keyword" : "relevance";
}

Result<PassageRanking> load_passage_ranking(const std::filesystem::path& directory) {
  auto db = library::open_library_database(directory);
  if (!db) return fail(db.error());
  auto stored = library::read_setting(*db, kPassageRankingSetting);
  if (!stored) return fail(stored.error());
  if (!*stored) return PassageRanking::kRelevance;
  return parse_passage_ranking(**stored).value_or(PassageRanking::kRelevance);
}

Result<void> save_passage_ranking(const std::filesystem::path& directory, PassageRanking ranking) {
  auto db = library::open_library_database(directory);
  if (!db) return fail(db.error());
  return library::write_setting(*db, kPassageRankingSetting, passage_ranking_name(ranking));
}

std::vector<std::string> relevance_terms(std::string_view query,
                                         const std::vector<std::string>& languages) {
  text::WordTokenizer words;
  std::vector<std::string> terms;
  for (const std::string& language : languages) {
    for (std::string& term : words.query_terms(query, language)) {
      if (std::ranges::find(terms, term) == terms.end()) terms.push_back(std::move(term));
    }
  }
  return terms;
}

namespace {

// A ranked passage with the rowid that the relevance index and the vector
// table know it by.
struct RankedRow {
  std::int64_t rowid = 0;
  ChunkCitation citation;
};

// Reads the passage of a rowid into a citation with the given score; none
// when the passage is gone.
Result<std::optional<ChunkCitation>> passage_citation(library::Statement& rows, std::int64_t rowid,
                                                      std::int64_t score) {
  rows.reset();
  rows.bind(1, rowid);
  auto present = rows.step();
  if (!present) return fail(present.error());
  if (!*present) return std::optional<ChunkCitation>{};
  return std::optional<ChunkCitation>(ChunkCitation{.chunk_id = rows.text(0),
                                                    .document_id = rows.text(1),
                                                    .document_title = rows.text(2),
                                                    .section_id = rows.optional_text(3),
                                                    .section_title = rows.text(4),
                                                    .chunk_position = rows.int64(5),
                                                    .score = score,
                                                    .text = rows.text(6)});
}

// Score descending, then document title (bytes), position, document id.
bool ranked_before(const ChunkCitation& a, const ChunkCitation& b) {
  if (a.score != b.score) return a.score > b.score;
  if (const int order = a.document_title.compare(b.document_title); order != 0) return order < 0;
  if (a.chunk_position != b.chunk_position) return a.chunk_position < b.chunk_position;
  return a.document_id < b.document_id;
}

struct Bm25Result {
  bool no_terms = false;
  std::vector<RankedRow> rows;  // best first, at most `most`
};

// BM25 over the index; none when a document in scope is not indexed yet.
Result<std::optional<Bm25Result>> bm25_rows(library::Database& db,
                                            const std::optional<std::string>& document_id,
                                            std::string_view query, std::size_t most) {
  using Found = std::optional<Bm25Result>;
  auto ready = library::passage_index_ready(db, document_id);
  if (!ready) return fail(ready.error());
  if (!*ready) return Found{};
  auto indexed = library::indexed_languages(db, document_id);
  if (!indexed) return fail(indexed.error());
  const auto terms = relevance_terms(query, query_languages(query, *indexed));
  if (terms.empty()) return Found{Bm25Result{.no_terms = true, .rows = {}}};

  auto scored = db.prepare(document_id ? kScoredRowsOfDocument : kScoredRows);
  if (!scored) return fail(scored.error());
  if (document_id) {
    auto range = db.prepare(kDocumentRowids);
    if (!range) return fail(range.error());
    if (auto row = range->bind(1, std::string_view(*document_id)).step_row(); !row) {
      return fail(row.error());
    }
    // A document without passages: NULL bounds, no rows.
    scored->bind_optional(4, range->optional_int64(0)).bind_optional(5, range->optional_int64(1));
  }
  const std::string expression = library::any_term_expression(terms);
  // The most-th best score read so far: a row below it cannot be among the
  // passages kept below, so the bound skips it.
  library::RankFloor floor;
  std::priority_queue<std::int64_t, std::vector<std::int64_t>, std::greater<>> best;
  scored->bind(1, std::string_view(expression))
      .bind(2, document_id)
      .bind_pointer(3, &floor, library::kRankFloorPointer);
  std::vector<Scored> all;
  for (;;) {
    auto more = scored->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    all.push_back({scored->int64(1), scored->int64(0)});
    best.push(all.back().score);
    if (best.size() > most) best.pop();
    if (best.size() == most) floor.at_least = best.top();
  }
  // Every passage scoring at least the most-th best score: ties at the cut
  // are then ordered by title and position like the rest.
  if (all.size() > most) {
    std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(most - 1), all.end(),
                     [](const Scored& a, const Scored& b) { return a.score > b.score; });
    const std::int64_t cut = all[most - 1].score;
    std::erase_if(all, [&](const Scored& row) { return row.score < cut; });
  }

  auto rows = db.prepare(kPassageRow);
  if (!rows) return fail(rows.error());
  Bm25Result found;
  for (const Scored& row : all) {
    auto citation = passage_citation(*rows, row.rowid, row.score);
    if (!citation) return fail(citation.error());
    if (*citation) found.rows.push_back({row.rowid, std::move(**citation)});
  }
  std::ranges::sort(found.rows, ranked_before, &RankedRow::citation);
  if (found.rows.size() > most) found.rows.resize(most);
  return Found{std::move(found)};
}

// How deep each list goes into the fusion: a passage ranked low by words
// but high by meaning must still be in the words' list to gain from both.
constexpr std::size_t kFusionDepth = 50;

std::string fallback_text(std::string_view reason) {
  return "Semantic search was not used (" + std::string(reason) +
         "); passages were ranked by their words.";
}

void note(std::vector<library::ParseDiagnostic>* notes, std::string_view code,
          std::string message) {
  if (notes != nullptr) notes->push_back({"info", std::string(code), std::move(message)});
}

// BM25's list fused with the passages nearest the question's vector; BM25's
// list alone, with a note, when the question cannot be embedded or no
// passage in scope has a vector yet.
Result<std::vector<ChunkCitation>> fused_passages(library::Database& db,
                                                  const std::optional<std::string>& document_id,
                                                  std::string_view query, std::size_t most,
                                                  std::vector<RankedRow> lexical,
                                                  const SemanticSearchSettings& settings,
                                                  const RankingServices& services) {
  const auto words_alone = [&]() {
    std::vector<ChunkCitation> found;
    for (std::size_t i = 0; i < lexical.size() && i < most; ++i) {
      found.push_back(std::move(lexical[i].citation));
    }
    return found;
  };
  auto stored = library::count_passage_vectors(db, document_id, settings.model);
  if (!stored) return fail(stored.error());
  if (*stored == 0) {
    note(services.notes, kSemanticSearchPending,
         fallback_text("no passage has been prepared for it yet"));
    return words_alone();
  }
  auto question =
      embed_text(*services.embeddings, settings.model, kQueryPrefix, query, kQueryEmbedTimeout);
  if (!question) {
    note(services.notes, kSemanticSearchUnavailable, fallback_text(question.error()));
    return words_alone();
  }
  auto near = library::nearest_passages(db, document_id, settings.model, question->vector,
                                        std::max(most, kFusionDepth));
  if (!near) return fail(near.error());

  std::vector<std::int64_t> by_words;
  for (const RankedRow& row : lexical) by_words.push_back(row.rowid);
  std::vector<std::int64_t> by_meaning;
  for (const library::NearPassage& passage : *near) by_meaning.push_back(passage.rowid);
  const auto fused = fuse_rankings({by_words, by_meaning});

  auto rows = db.prepare(kPassageRow);
  if (!rows) return fail(rows.error());
  std::vector<ChunkCitation> found;
  for (const FusedRank& rank : fused) {
    if (found.size() >= most) break;
    const std::int64_t score = fused_score(rank.score);
    const auto known = std::ranges::find(lexical, rank.id, &RankedRow::rowid);
    if (known != lexical.end()) {
      found.push_back(std::move(known->citation));
      found.back().score = score;
      continue;
    }
    auto citation = passage_citation(*rows, rank.id, score);
    if (!citation) return fail(citation.error());
    if (*citation) found.push_back(std::move(**citation));
  }
  // The fused order already breaks ties by rank; equal integer scores are
  // then ordered as everywhere else.
  std::ranges::stable_sort(found, ranked_before);
  return found;
}

}  // namespace

Result<std::optional<std::vector<ChunkCitation>>> search_relevant_passages(
    library::Database& db, const std::optional<std::string>& document_id, std::string_view query,
    std::optional<std::uint64_t> limit) {
  using Found = std::optional<std::vector<ChunkCitation>>;
  const auto most = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(limit.value_or(kDefaultSearchLimit), 1, kMaxSearchLimit));
  auto ranked = bm25_rows(db, document_id, query, most);
  if (!ranked) return fail(ranked.error());
  if (!*ranked) return Found{};
  std::vector<ChunkCitation> found;
  for (RankedRow& row : (*ranked)->rows) found.push_back(std::move(row.citation));
  return Found{std::move(found)};
}

Result<std::vector<ChunkCitation>> rank_passages(const std::filesystem::path& directory,
                                                 const std::optional<std::string>& document_id,
                                                 std::string_view query,
                                                 std::optional<std::uint64_t> limit,
                                                 std::optional<PassageRanking> ranking,
                                                 const RankingServices& services) {
  if (query.size() > kMaxQueryBytes) return fail(std::string(kQueryTooLarge));
  if (ranking != PassageRanking::kKeyword) {
    auto db = library::open_library_database(directory);
    if (!db) return fail(db.error());
    if (!ranking) {
      auto stored = library::read_setting(*db, kPassageRankingSetting);
      if (!stored) return fail(stored.error());
      ranking = stored->has_value() ? parse_passage_ranking(**stored) : std::nullopt;
    }
    if (ranking.value_or(PassageRanking::kRelevance) == PassageRanking::kRelevance) {
      std::optional<SemanticSearchSettings> semantic;
      if (services.embeddings != nullptr) {
        auto settings = load_semantic_search(*db);
        if (!settings) return fail(settings.error());
        if (settings->enabled) semantic = std::move(*settings);
      }
      const auto most = static_cast<std::size_t>(
          std::clamp<std::uint64_t>(limit.value_or(kDefaultSearchLimit), 1, kMaxSearchLimit));
      auto found =
          bm25_rows(*db, document_id, query, semantic ? std::max(most, kFusionDepth) : most);
      if (!found) return fail(found.error());
      if (*found) {
        if ((*found)->no_terms) return std::vector<ChunkCitation>{};
        if (semantic) {
          return fused_passages(*db, document_id, query, most, std::move((*found)->rows), *semantic,
                                services);
        }
        std::vector<ChunkCitation> passages;
        for (RankedRow& row : (*found)->rows) passages.push_back(std::move(row.citation));
        return passages;
      }
      if (semantic) {
        note(services.notes, kSemanticSearchPending,
             fallback_text("the documents are still being prepared for search"));
      }
    }
  }
  return search_passages(directory, document_id, query, limit);
}

}  // namespace orvane::retrieval
