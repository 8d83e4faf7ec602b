/*
 * Carries one file through import. stamp_file takes the file's size and nanosecond modification
 * time, and load_recorded_files reads what the library holds for every path. prepare_file extracts
 * and splits the text without touching the database, and store_prepared_file or
 * store_prepared_files writes the result. Sections and chunks carry the document id, so they are
 * split again whenever storing finds the path already registered under another id. The stamp is
 * written last, in the same transaction as the passages, and a batch shares one outer transaction
 * in which each file has its own outcome.
 */
#include "ingest/file_import.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>

#include "ingest/extract/extract.h"
#include "ingest/import.h"
#include "ingest/scanned_pages.h"
#include "ingest/sectioning.h"
#include "library/content.h"
#include "library/database.h"
#include "library/documents.h"
#include "library/formats.h"
#include "platform/os_error.h"
#include "text/unicode.h"

namespace orvane::ingest {
namespace {

void split(PreparedFile& prepared) {
  // Cleared first so a re-split never adds to passages made under the old id. Blank text leaves
  // both empty, as for a PDF of scanned pages only.
  prepared.sections.clear();
  prepared.chunks.clear();
  if (text::trim(prepared.text).empty()) return;
  prepared.sections = split_into_sections(prepared.document_id, prepared.title, prepared.text);
  prepared.chunks = chunk_sections(prepared.document_id, prepared.sections);
}

}  // namespace

Result<FileStamp> stamp_file(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(platform::os_error_text(errno));
  // Nanoseconds since the epoch; for example, 12 s and 500 ns give 12'000'000'500.
  return FileStamp{
      static_cast<std::int64_t>(info.st_size),
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

Result<void> record_stamp(library::Database& db, std::string_view document_id,
                          const FileStamp& stamp) {
  // Metadata that is not valid JSON, or not an object, is replaced by an empty object before the
  // two keys are set. Other keys are kept only when the metadata is a valid object.
  auto stmt = db.prepare(
      "UPDATE local_documents SET metadata = json_set(CASE WHEN json_valid(metadata) AND "
      "json_type(metadata) = 'object' THEN metadata ELSE '{}' END, '$.file_size', ?2, "
      "'$.file_mtime_ns', ?3) WHERE id = ?1");
  if (!stmt) return fail(stmt.error());
  return stmt->bind(1, document_id).bind(2, stamp.size).bind(3, stamp.mtime_ns).run();
}

Result<std::map<std::string, RecordedFile, std::less<>>> load_recorded_files(
    library::Database& db) {
  // json_extract runs only on valid metadata, so a damaged row reads as having no stamp instead of
  // failing the whole query.
  auto stmt = db.prepare(
      "SELECT path, id, status, CASE WHEN json_valid(metadata) THEN json_extract(metadata, "
      "'$.file_size') END, CASE WHEN json_valid(metadata) THEN json_extract(metadata, "
      "'$.file_mtime_ns') END FROM local_documents");
  if (!stmt) return fail(stmt.error());
  std::map<std::string, RecordedFile, std::less<>> recorded;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    // Only the status "chunked" counts as read.
    RecordedFile file{stmt->text(1), stmt->text_view(2) == "chunked", std::nullopt};
    const auto size = stmt->optional_int64(3);
    const auto mtime = stmt->optional_int64(4);
    // A stamp needs both keys; if either is missing, is_current is false and the file is read
    // again.
    if (size && mtime) file.stamp = FileStamp{*size, *mtime};
    recorded.emplace(stmt->text(0), std::move(file));
  }
  return recorded;
}

Result<PreparedFile> prepare_file(const std::filesystem::path& path, std::string document_id,
                                  const FileStamp& stamp) {
  const PickedFile picked = describe_picked_file(path);
  PreparedFile prepared{picked.path, picked.name, std::move(document_id), stamp, {}, {}, {}};
  auto extracted = extract_document_pages(path);
  if (!extracted) return fail(extracted.error());
  std::vector<std::uint32_t> waiting;
  // Page-wise extraction is merged with no recognised text, which gives the text found so far and
  // the numbers of pages still waiting for recognition.
  if (extracted->pages) {
    // Text recognised on an earlier version of the file is dropped when
    // stored: its scanned pages are recognised again once it is opened.
    MergedPages merged = merge_recognised_pages(*extracted->pages, {});
    prepared.text = std::move(merged.text);
    waiting = std::move(merged.unrecognised);
  } else {
    prepared.text = std::move(extracted->text);
  }
  // A file fails only when it has neither text nor pages waiting; scanned pages alone let it
  // through with empty text.
  if (text::trim(prepared.text).empty() && waiting.empty()) {
    return fail(errc::kDocumentNoText,
                "No readable " + library::format_label(path) + " text content found.",
                {{"format", library::format_label(path)}});
  }
  split(prepared);
  return prepared;
}

Result<void> store_prepared_file(library::Database& db, PreparedFile prepared,
                                 std::int64_t now_ms) {
  // Converted before the transaction starts, so a bad time fails without touching the database.
  auto now = library::whole_seconds(now_ms);
  if (!now) return fail(now.error());
  return library::in_transaction(db, [&]() -> Result<void> {
    // As register_document, but under the id the passages were split for.
    auto insert = db.prepare(
        "INSERT INTO local_documents (id, title, path, status, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, 'imported', ?4, ?4) ON CONFLICT(path) DO UPDATE SET "
        "title = excluded.title, updated_at = excluded.updated_at");
    if (!insert) return fail(insert.error());
    // On a path that is already stored, the existing row keeps its id and status, and only title
    // and updated_at change.
    if (auto done = insert->bind(1, std::string_view(prepared.document_id))
                        .bind(2, std::string_view(prepared.title))
                        .bind(3, std::string_view(prepared.path))
                        .bind(4, *now)
                        .run();
        !done) {
      return done;
    }
    // Reads back the id stored for the path, whether it was just inserted or kept from an earlier
    // row.
    auto select = db.prepare("SELECT id FROM local_documents WHERE path = ?1");
    if (!select) return fail(select.error());
    if (auto row = select->bind(1, std::string_view(prepared.path)).step_row(); !row) return row;
    if (std::string id = select->text(0); id != prepared.document_id) {
      // Added by another import meanwhile, under an id of its own.
      prepared.document_id = std::move(id);
      // The sections and chunks were made under the prepared id, so they are made again under the
      // stored one.
      split(prepared);
    }
    // Text recognised on the file's earlier contents may no longer match it, so it is dropped.
    auto drop = db.prepare("DELETE FROM local_recognised_pages WHERE document_id = ?1");
    if (!drop) return fail(drop.error());
    if (auto done = drop->bind(1, std::string_view(prepared.document_id)).run(); !done) {
      return done;
    }
    if (auto stored = library::replace_document_content(db, prepared.document_id, prepared.sections,
                                                        prepared.chunks);
        !stored) {
      return stored;
    }
    // The stamp is written last, so a failure at any earlier step leaves the old stamp, and the
    // file is read again next time.
    return record_stamp(db, prepared.document_id, prepared.stamp);
  });
}

std::vector<Result<void>> store_prepared_files(const std::filesystem::path& directory,
                                               std::vector<PreparedFile> files,
                                               std::int64_t now_ms) {
  std::vector<Result<void>> outcomes;
  // Gives every file the same error, replacing any outcomes already collected.
  const auto all_fail = [&](const Error& error) {
    outcomes.assign(files.size(), fail(error));
    return outcomes;
  };
  auto db = library::open_library_database(directory);
  if (!db) return all_fail(db.error());
  // IMMEDIATE: the write lock is taken before the first read, so a reader
  // in another process can never turn this into a deadlock mid-batch.
  if (auto begin = db->exec("BEGIN IMMEDIATE"); !begin) return all_fail(begin.error());
  // Each file gets its own outcome, and one file's failure does not stop the loop.
  for (auto& file : files) outcomes.push_back(store_prepared_file(*db, std::move(file), now_ms));
  if (auto commit = db->exec("COMMIT"); !commit) {
    // ROLLBACK is sent only while a transaction is still open, because a failed COMMIT may or may
    // not have ended it.
    if (!sqlite3_get_autocommit(db->handle())) (void)db->exec("ROLLBACK");
    return all_fail(commit.error());
  }
  return outcomes;
}

}  // namespace orvane::ingest
