/*
 * Fills a LibraryStatus from an open database: its file path, the stored schema version and the
 * row counts of five tables, read by one single-value query each.
 */
#include "library/library_status.h"

#include "library/database.h"

namespace orvane::library {
namespace {

Result<std::int64_t> single_integer(Database& db, std::string_view sql) {
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(stmt.error());
  if (auto row = stmt->step_row(); !row) return fail(row.error());
  return stmt->int64(0);
}

}  // namespace

Result<LibraryStatus> read_library_status(Database& db, const std::filesystem::path& directory) {
  LibraryStatus status;
  status.database_path = database_path(directory).string();
  struct Field {
    std::string_view sql;
    std::int64_t* target;
  };
  // Each query's integer is written through its target pointer into status; the first failing
  // query ends the loop and its error is returned instead of a partial status.
  const Field fields[] = {
      {"SELECT CAST(value AS INTEGER) FROM local_settings WHERE key = 'schema_version'",
       &status.schema_version},
      {"SELECT COUNT(*) FROM local_documents", &status.documents},
      {"SELECT COUNT(*) FROM local_notes", &status.notes},
      {"SELECT COUNT(*) FROM local_study_artifacts", &status.study_artifacts},
      {"SELECT COUNT(*) FROM local_chunks", &status.chunks},
      {"SELECT COUNT(*) FROM local_settings", &status.settings},
  };
  for (const Field& field : fields) {
    auto value = single_integer(db, field.sql);
    if (!value) return fail(value.error());
    *field.target = *value;
  }
  return status;
}

}  // namespace orvane::library
