/*
 * Keeps job records in the local_jobs table of a library's database, opening the database anew on
 * every call. insert_job replaces any record of the same document and kind inside one transaction,
 * and writes only while the document exists. update_job changes state, error and progress,
 * optionally only while the record is still queued or running; cancel_stored_job uses it in that
 * mode. unfinished_jobs and list_stored_jobs share one SELECT whose column order read_row follows,
 * the first oldest first for resuming, the second newest first.
 */
#include "jobs/job_store.h"

#include <nlohmann/json.hpp>

#include "library/database.h"

namespace orvane::jobs {
namespace {

// read_row reads the columns by these positions, so the two must change together.
constexpr std::string_view kColumns =
    "id, kind, document_id, state, done, total, error, units_json";

std::string units_text(const std::vector<std::uint32_t>& units) {
  return nlohmann::json(units).dump();
}

// Parses without exceptions: text that is not a JSON array gives no units, and entries that are
// not unsigned numbers are skipped, e.g. [3, -1, "x", 5] gives {3, 5}.
std::vector<std::uint32_t> units_of(std::string_view text) {
  const auto json = nlohmann::json::parse(text, nullptr, false);
  std::vector<std::uint32_t> units;
  if (!json.is_array()) return units;
  for (const auto& unit : json) {
    if (unit.is_number_unsigned()) units.push_back(unit.get<std::uint32_t>());
  }
  return units;
}

StoredJob read_row(const library::Statement& row) {
  StoredJob job;
  job.info.id = row.text(0);
  job.info.kind = row.text(1);
  job.info.document_id = row.text(2);
  job.info.state = row.text(3);
  job.info.done = static_cast<std::uint32_t>(row.int64(4));
  job.info.total = static_cast<std::uint32_t>(row.int64(5));
  job.info.error = row.text(6);
  job.units = units_of(row.text_view(7));
  return job;
}

// where_order is pasted into the SQL as text, and the callers here pass only fixed strings. A
// failing step answers the error rather than a partial list.
Result<std::vector<StoredJob>> select_jobs(const std::filesystem::path& directory,
                                           std::string_view where_order) {
  auto db = library::open_library_database(directory);
  if (!db) return fail(db.error());
  auto stmt = db->prepare("SELECT " + std::string(kColumns) + " FROM local_jobs " +
                          std::string(where_order));
  if (!stmt) return fail(stmt.error());
  std::vector<StoredJob> jobs;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    jobs.push_back(read_row(*stmt));
  }
  return jobs;
}

}  // namespace

// Answers false when the document has no row, because INSERT ... SELECT WHERE EXISTS then writes
// nothing; changes() reports the INSERT's count, 0 or 1.
Result<bool> insert_job(const std::filesystem::path& directory, const StoredJob& job,
                        std::int64_t now_seconds) {
  auto db = library::open_library_database(directory);
  if (!db) return fail(db.error());
  bool inserted = false;
  auto written = library::in_transaction(*db, [&]() -> Result<void> {
    // Dropping the older record first keeps at most one record per document and kind, whatever
    // state it was in.
    auto drop = db->prepare("DELETE FROM local_jobs WHERE document_id = ?1 AND kind = ?2");
    if (!drop) return fail(drop.error());
    if (auto done = drop->bind(1, std::string_view(job.info.document_id))
                        .bind(2, std::string_view(job.info.kind))
                        .run();
        !done) {
      return done;
    }
    // created_at and updated_at both take ?9.
    auto insert = db->prepare(
        "INSERT INTO local_jobs (id, kind, document_id, state, units_json, done, total, error, "
        "created_at, updated_at) SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9 "
        "WHERE EXISTS (SELECT 1 FROM local_documents WHERE id = ?3)");
    if (!insert) return fail(insert.error());
    auto done = insert->bind(1, std::string_view(job.info.id))
                    .bind(2, std::string_view(job.info.kind))
                    .bind(3, std::string_view(job.info.document_id))
                    .bind(4, std::string_view(job.info.state))
                    .bind(5, std::string_view(units_text(job.units)))
                    .bind(6, static_cast<std::int64_t>(job.info.done))
                    .bind(7, static_cast<std::int64_t>(job.info.total))
                    .bind(8, std::string_view(job.info.error))
                    .bind(9, now_seconds)
                    .run();
    if (!done) return done;
    inserted = db->changes() > 0;
    return {};
  });
  if (!written) return fail(written.error());
  return inserted;
}

Result<bool> update_job(const std::filesystem::path& directory, const JobInfo& info,
                        bool only_active, std::int64_t now_seconds) {
  auto db = library::open_library_database(directory);
  if (!db) return fail(db.error());
  // MAX stops the stored done from going down, e.g. a stored 3 with an info whose done is 0 stays
  // 3; state and error are overwritten every time.
  auto stmt =
      db->prepare(std::string("UPDATE local_jobs SET state = ?2, done = MAX(done, ?3), error = ?4, "
                              "updated_at = ?5 WHERE id = ?1") +
                  (only_active ? " AND state IN ('queued', 'running')" : ""));
  if (!stmt) return fail(stmt.error());
  auto done = stmt->bind(1, std::string_view(info.id))
                  .bind(2, std::string_view(info.state))
                  .bind(3, static_cast<std::int64_t>(info.done))
                  .bind(4, std::string_view(info.error))
                  .bind(5, now_seconds)
                  .run();
  if (!done) return fail(done.error());
  // False when no row has the id or, with only_active, when the record has already ended.
  return db->changes() > 0;
}

Result<std::vector<StoredJob>> unfinished_jobs(const std::filesystem::path& directory) {
  // rowid breaks ties between records created in the same second.
  return select_jobs(directory,
                     "WHERE state IN ('queued', 'running') ORDER BY created_at ASC, rowid ASC");
}

Result<std::vector<JobInfo>> list_stored_jobs(const std::filesystem::path& directory) {
  auto jobs = select_jobs(directory, "ORDER BY created_at DESC, rowid DESC");
  if (!jobs) return fail(jobs.error());
  std::vector<JobInfo> infos;
  for (auto& job : *jobs) infos.push_back(std::move(job.info));
  return infos;
}

// The info is blank, so its empty error overwrites the record's while MAX keeps the stored done;
// answers false when the record is missing or has already ended.
Result<bool> cancel_stored_job(const std::filesystem::path& directory, std::string_view id,
                               std::int64_t now_seconds) {
  JobInfo info;
  info.id = std::string(id);
  info.state = "cancelled";
  return update_job(directory, info, true, now_seconds);
}

}  // namespace orvane::jobs
