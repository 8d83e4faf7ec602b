/*
 * Stores study artifacts in the library database's local_study_artifacts table and reads them
 * back. Each public function opens the database in the given directory, prepares one statement,
 * binds its parameters and runs or steps it. Listing and loading turn rows into LocalStudyArtifact
 * through read_artifact_row, which relies on the column order fixed in kColumns. Passage ids go
 * into a JSON text column through string_list_json and come back through parse_string_list. Times
 * arrive as milliseconds and are stored as whole seconds.
 */
#include "library/artifacts.h"

#include <array>

#include "library/database.h"
#include "library/string_list.h"
#include "text/unicode.h"

namespace orvane::library {
namespace {

// These are the only kinds kept as given. Save and update both pass the kind through
// normalize_artifact_kind, so they write only these seven.
constexpr std::array<std::string_view, 7> kKinds = {
    "note", "quiz", "chat", "summary", "flashcard", "explanation", "translation"};

// The trailing space lets callers append a WHERE clause directly. read_artifact_row reads the
// columns by position, so the two must change together.
constexpr std::string_view kColumns =
    "SELECT id, document_id, kind, title, body, source_chunk_ids_json, created_at "
    "FROM local_study_artifacts ";

LocalStudyArtifact read_artifact_row(const Statement& row) {
  LocalStudyArtifact artifact;
  artifact.id = row.text(0);
  artifact.document_id = row.optional_text(1);
  artifact.kind = row.text(2);
  artifact.title = row.text(3);
  artifact.body = row.text(4);
  // A damaged or non-list JSON value reads as an empty list instead of failing the whole row.
  artifact.source_chunk_ids = parse_string_list(row.text_view(5));
  artifact.created_at = row.int64(6);
  return artifact;
}

}  // namespace

std::string normalize_artifact_kind(std::string_view kind) {
  // For example, " QUIZ " trims to "QUIZ", lower-cases to "quiz" and matches. "notes" matches no
  // entry and falls back to "note".
  std::string normalized = text::ascii_lower(text::trim(kind));
  for (const std::string_view known : kKinds) {
    if (normalized == known) return normalized;
  }
  return "note";
}

Result<LocalStudyArtifact> save_artifact(const std::filesystem::path& directory,
                                         const std::optional<std::string>& document_id,
                                         std::string_view kind, std::string_view title,
                                         std::string_view body,
                                         const std::vector<std::string>& source_chunk_ids,
                                         std::int64_t now_ms) {
  auto db = open_library_database(directory);
  if (!db) return fail(db.error());
  // The conversion happens before anything is written, so a failure leaves no row. The same
  // seconds value serves as created_at, updated_at and the fallback title.
  auto now = whole_seconds(now_ms);
  if (!now) return fail(now.error());

  LocalStudyArtifact artifact;
  // The id is built from the milliseconds, while the stored times use whole seconds.
  artifact.id = new_record_id("artifact", now_ms);
  artifact.document_id = document_id;
  artifact.kind = normalize_artifact_kind(kind);
  artifact.title = std::string(text::trim(title));
  // The fallback uses the normalised kind. For example, a blank title with kind " QUIZ" saved at
  // 1700000000 s becomes "quiz 1700000000".
  if (artifact.title.empty()) artifact.title = artifact.kind + " " + std::to_string(*now);
  artifact.body = std::string(body);
  artifact.source_chunk_ids = source_chunk_ids;
  artifact.created_at = *now;

  auto stmt = db->prepare(
      "INSERT INTO local_study_artifacts (id, document_id, kind, title, body, "
      "source_chunk_ids_json, metadata, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, '{}', ?7, ?7)");
  if (!stmt) return fail(stmt.error());
  const std::string ids_json = string_list_json(artifact.source_chunk_ids);
  // ?7 appears twice in the SQL, so this one bind sets created_at and updated_at to the same
  // second.
  auto done = stmt->bind(1, std::string_view(artifact.id))
                  .bind(2, artifact.document_id)
                  .bind(3, std::string_view(artifact.kind))
                  .bind(4, std::string_view(artifact.title))
                  .bind(5, std::string_view(artifact.body))
                  .bind(6, std::string_view(ids_json))
                  .bind(7, *now)
                  .run();
  if (!done) return fail(done.error());
  return artifact;
}

Result<std::vector<LocalStudyArtifact>> list_artifacts(
    const std::filesystem::path& directory, const std::optional<std::string>& document_id,
    const std::optional<std::string>& kind) {
  auto db = open_library_database(directory);
  if (!db) return fail(db.error());
  std::optional<std::string> kind_filter;
  // A blank kind becomes a NULL filter rather than "note". A non-blank unknown kind is normalised
  // to "note" and so lists the notes.
  if (kind && !text::trim(*kind).empty()) kind_filter = normalize_artifact_kind(*kind);

  // When ?1 or ?2 is NULL its IS NULL test is true, so an absent document id lists every row,
  // including unattached ones.
  auto stmt = db->prepare(std::string(kColumns) +
                          "WHERE (?1 IS NULL OR document_id = ?1) AND (?2 IS NULL OR kind = ?2) "
                          "ORDER BY updated_at DESC, created_at DESC");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, document_id).bind(2, kind_filter);
  std::vector<LocalStudyArtifact> artifacts;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    // step answers false once the rows run out. An error stops the listing and discards the rows
    // read so far.
    if (!*row) break;
    artifacts.push_back(read_artifact_row(*stmt));
  }
  return artifacts;
}

Result<LocalStudyArtifact> load_artifact(Database& db, std::string_view id) {
  auto stmt = db.prepare(std::string(kColumns) + "WHERE id = ?1");
  if (!stmt) return fail(stmt.error());
  // step_row fails when no row comes back. On success the statement stays on the row, and
  // read_artifact_row reads it from there.
  if (auto row = stmt->bind(1, id).step_row(); !row) return fail(row.error());
  return read_artifact_row(*stmt);
}

Result<LocalStudyArtifact> update_artifact(const std::filesystem::path& directory,
                                           std::string_view id, std::string_view kind,
                                           std::string_view title, std::string_view body,
                                           std::int64_t now_ms) {
  auto db = open_library_database(directory);
  if (!db) return fail(db.error());
  auto now = whole_seconds(now_ms);
  if (!now) return fail(now.error());
  auto stmt = db->prepare(
      "UPDATE local_study_artifacts SET kind = ?1, title = ?2, body = ?3, updated_at = ?4 "
      "WHERE id = ?5");
  if (!stmt) return fail(stmt.error());
  const std::string normalized = normalize_artifact_kind(kind);
  auto done = stmt->bind(1, std::string_view(normalized))
                  .bind(2, text::trim(title))
                  .bind(3, body)
                  .bind(4, *now)
                  .bind(5, id)
                  .run();
  if (!done) return fail(done.error());
  // The read-back is also how an unknown id shows up. The UPDATE matches nothing and still
  // succeeds, then load_artifact fails with "Query returned no rows".
  return load_artifact(*db, id);
}

Result<void> delete_artifact(const std::filesystem::path& directory, std::string_view id) {
  auto db = open_library_database(directory);
  if (!db) return fail(db.error());
  auto stmt = db->prepare("DELETE FROM local_study_artifacts WHERE id = ?1");
  if (!stmt) return fail(stmt.error());
  // Deleting an absent id matches no row and still succeeds.
  return stmt->bind(1, id).run();
}

}  // namespace orvane::library
