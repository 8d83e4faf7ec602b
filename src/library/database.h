// The library directory, the library database and its small settings store,
// record identifiers and the clock.
//
// There is no long-lived connection: every command resolves the directory,
// opens a fresh connection (which brings the schema and the version setting up
// to date) and drops it when it returns. The identifier counter is the only
// process-wide value; it is atomic.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "library/sqlite.h"
#include "result.h"

namespace orvane::library {

inline constexpr std::string_view kLibraryDirectoryName = ".orvane-tutor";
inline constexpr std::string_view kDatabaseFileName = "orvane-tutor-local.db";
inline constexpr std::string_view kSchemaVersion = "3";

// The home directory (USERPROFILE, else HOME) joined with ".orvane-tutor".
// Does not create anything.
Result<std::filesystem::path> resolve_library_directory();

// Creates the directory and opens the database; runs the schema batch when a
// table or index is missing and writes "schema_version" when it differs. A
// library that is up to date is opened without writing, so opening never
// needs the write lock another process may hold.
Result<Database> open_library_database(const std::filesystem::path& directory);

std::filesystem::path database_path(const std::filesystem::path& directory);

Result<std::optional<std::string>> read_setting(Database& db, std::string_view key);
Result<void> write_setting(Database& db, std::string_view key, std::string_view value);

// "{prefix}-{millis}-{pid}-{counter}" for a time in milliseconds since
// 1970-01-01 UTC.
std::string new_record_id(std::string_view prefix, std::int64_t now_ms);

// A time in milliseconds since 1970-01-01 UTC as whole seconds, the unit the
// library stores; a time before 1970 fails.
Result<std::int64_t> whole_seconds(std::int64_t now_ms);

// Whole seconds since 1970-01-01 UTC.
Result<std::int64_t> now_seconds();

// Runs body inside "BEGIN DEFERRED" ... "COMMIT". The first error, from the
// body or from COMMIT itself, rolls everything back and is returned. Inside
// a transaction already open on db, body runs under a savepoint instead:
// its error undoes only its own writes.
Result<void> in_transaction(Database& db, const std::function<Result<void>()>& body);

// in_transaction, but holding the write lock from "BEGIN IMMEDIATE" on, for a
// body that reads before it writes. A deferred transaction that has read
// cannot wait for another connection's pending commit (each would wait for
// the other), so its first write fails at once with "database is locked";
// an immediate one waits for the lock at BEGIN like any writer.
Result<void> in_write_transaction(Database& db, const std::function<Result<void>()>& body);

}  // namespace orvane::library
