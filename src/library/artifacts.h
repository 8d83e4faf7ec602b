// Study artifacts: answers, summaries, quizzes and notes the learner kept,
// optionally tied to one document, with the passages they cite.
//
// Every operation opens its own connection to the library database in the
// given directory and drops it before returning. Kinds are normalised on the
// way in (normalize_artifact_kind); bodies and passage ids are stored exactly
// as given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/sqlite.h"
#include "record.h"
#include "result.h"

namespace orvane::library {

struct LocalStudyArtifact {
  std::string id;  // "artifact-{millis}-{pid}-{counter}"
  std::optional<std::string> document_id;
  std::string kind;
  std::string title;
  std::string body;  // Markdown
  std::vector<std::string> source_chunk_ids;
  std::int64_t created_at = 0;

  bool operator==(const LocalStudyArtifact&) const = default;

  static constexpr std::string_view record_name = "LocalStudyArtifact";
  static constexpr auto fields =
      std::tuple{field("id", &LocalStudyArtifact::id),
                 field("document_id", &LocalStudyArtifact::document_id),
                 field("kind", &LocalStudyArtifact::kind),
                 field("title", &LocalStudyArtifact::title),
                 field("body", &LocalStudyArtifact::body),
                 field("source_chunk_ids", &LocalStudyArtifact::source_chunk_ids),
                 field("created_at", &LocalStudyArtifact::created_at)};
};

// "note", "quiz", "chat", "summary", "flashcard", "explanation" or
// "translation": the given kind trimmed of white space with its ASCII letters
// lower-cased when that is one of them, "note" for anything else.
std::string normalize_artifact_kind(std::string_view kind);

// The title is trimmed; a blank one becomes "{kind} {created_at}". A
// document id that is not in the library fails with SQLite's foreign-key
// text (an empty id is a present id). Answers the record as saved.
Result<LocalStudyArtifact> save_artifact(const std::filesystem::path& directory,
                                         const std::optional<std::string>& document_id,
                                         std::string_view kind, std::string_view title,
                                         std::string_view body,
                                         const std::vector<std::string>& source_chunk_ids,
                                         std::int64_t now_ms);

// Most recently updated first, ties by newest creation. No document id: every
// document's and the unattached ones. A kind absent or blank filters nothing;
// any other kind is normalised first, so an unknown one lists the notes.
Result<std::vector<LocalStudyArtifact>> list_artifacts(
    const std::filesystem::path& directory, const std::optional<std::string>& document_id,
    const std::optional<std::string>& kind);

// Replaces kind (normalised), title (trimmed, may become empty) and body, and
// reads the artifact back; an unknown id fails with "Query returned no rows".
Result<LocalStudyArtifact> update_artifact(const std::filesystem::path& directory,
                                           std::string_view id, std::string_view kind,
                                           std::string_view title, std::string_view body,
                                           std::int64_t now_ms);

// Succeeds whether or not a row was deleted.
Result<void> delete_artifact(const std::filesystem::path& directory, std::string_view id);

Result<LocalStudyArtifact> load_artifact(Database& db, std::string_view id);

}  // namespace orvane::library
