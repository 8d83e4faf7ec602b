#include "library/database.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "library/passage_index.h"
#include "library/passage_rank_bound.h"
#include "library/passage_tokenizer.h"
#include "library/schema.h"
#include "text/unicode.h"

namespace orvane::library {
namespace {

std::atomic<std::uint64_t> g_record_counter{0};

constexpr std::string_view kBefore1970 = "System time is before 1970-01-01 00:00:00 UTC";

std::optional<std::string> usable_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0' || !text::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

Result<std::chrono::nanoseconds> since_epoch() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  if (now.count() < 0) return fail(std::string(kBefore1970));
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now);
}

// The tables and indexes the schema batch creates, read from the batch itself
// ("... IF NOT EXISTS name ...") so that the list cannot drift from it.
const std::vector<std::string_view>& schema_object_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    const std::string_view sql = kSchemaSql;
    constexpr std::string_view kMarker = "IF NOT EXISTS ";
    for (auto at = sql.find(kMarker); at != std::string_view::npos; at = sql.find(kMarker, at)) {
      at += kMarker.size();
      const auto end = sql.find_first_of(" (", at);
      out.push_back(sql.substr(at, end - at));
    }
    return out;
  }();
  return names;
}

// Whether every table, view and index of the schema exists. Reading the catalogue
// needs only a shared lock, so an open that finds the schema complete never
// waits for another connection's write transaction.
Result<bool> schema_complete(Database& db) {
  auto stmt = db.prepare("SELECT name FROM sqlite_schema WHERE type IN ('table', 'index', 'view')");
  if (!stmt) return fail(stmt.error());
  auto present = stmt->first_column_texts();
  if (!present) return fail(present.error());
  return std::ranges::all_of(schema_object_names(), [&](std::string_view name) {
    return std::ranges::find(*present, name) != present->end();
  });
}

}  // namespace

Result<std::filesystem::path> resolve_library_directory() {
  auto home = usable_env("USERPROFILE");
  if (!home) home = usable_env("HOME");
  if (!home) return fail("Unable to resolve home directory");
  return std::filesystem::path(*home) / kLibraryDirectoryName;
}

std::filesystem::path database_path(const std::filesystem::path& directory) {
  return directory / kDatabaseFileName;
}

Result<Database> open_library_database(const std::filesystem::path& directory) {
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) return fail(ec.message());

  auto db = Database::open(database_path(directory));
  if (!db) return fail(db.error());
  sqlite3_busy_timeout(db->handle(), 5000);
  // Debian's SQLite does not enforce foreign keys by default.
  if (auto on = db->exec("PRAGMA foreign_keys = ON"); !on) return fail(on.error());
  // The relevance index cannot be created, written or read without it.
  if (auto words = register_passage_tokenizer(*db); !words) return fail(words.error());
  if (auto bound = register_rank_bound(*db); !bound) return fail(bound.error());
  // Opening writes only what is missing or different: every command opens
  // the library, and a write here would make read-only commands need the
  // write lock, failing with "database is locked" while another process
  // re-parses a document.
  auto complete = schema_complete(*db);
  if (!complete) return fail(complete.error());
  if (!*complete) {
    // One transaction: statement by statement, a new library's tables and
    // indexes each paid a journal write and sync (about 60 on the first start).
    if (auto schema = in_transaction(*db, [&] { return db->exec(kSchemaSql); }); !schema) {
      return fail(schema.error());
    }
  }

  if (auto view = ensure_passage_index_source(*db); !view) return fail(view.error());

  auto version = read_setting(*db, "schema_version");
  if (!version) return fail(version.error());
  if (*version != kSchemaVersion) {
    if (auto stamped = write_setting(*db, "schema_version", kSchemaVersion); !stamped) {
      return fail(stamped.error());
    }
  }
  return std::move(*db);
}

Result<std::optional<std::string>> read_setting(Database& db, std::string_view key) {
  auto stmt = db.prepare("SELECT value FROM local_settings WHERE key = ?1");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->bind(1, key).step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<std::string>{};
  return std::optional<std::string>{stmt->text(0)};
}

Result<void> write_setting(Database& db, std::string_view key, std::string_view value) {
  auto now = now_seconds();
  if (!now) return fail(now.error());
  auto stmt = db.prepare(
      "INSERT INTO local_settings (key, value, updated_at) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at");
  if (!stmt) return fail(stmt.error());
  return stmt->bind(1, key).bind(2, value).bind(3, *now).run();
}

std::string new_record_id(std::string_view prefix, std::int64_t now_ms) {
  const std::uint64_t counter = g_record_counter.fetch_add(1, std::memory_order_relaxed);
  return std::string(prefix) + "-" + std::to_string(now_ms) + "-" + std::to_string(::getpid()) +
         "-" + std::to_string(counter);
}

Result<std::int64_t> whole_seconds(std::int64_t now_ms) {
  if (now_ms < 0) return fail(std::string(kBefore1970));
  return now_ms / 1000;
}

Result<std::int64_t> now_seconds() {
  auto elapsed = since_epoch();
  if (!elapsed) return fail(elapsed.error());
  return static_cast<std::int64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(*elapsed).count());
}

namespace {

// Inside a caller's transaction (a batch of writes) the body runs under a
// savepoint: its failure undoes its own writes and leaves the batch's.
Result<void> in_savepoint(Database& db, const std::function<Result<void>()>& body) {
  if (auto begin = db.exec("SAVEPOINT orvane_nested"); !begin) return begin;
  Result<void> outcome;
  try {
    outcome = body();
  } catch (...) {
    (void)db.exec("ROLLBACK TO orvane_nested");
    (void)db.exec("RELEASE orvane_nested");
    throw;
  }
  if (!outcome) (void)db.exec("ROLLBACK TO orvane_nested");
  if (auto released = db.exec("RELEASE orvane_nested"); !released && outcome) return released;
  return outcome;
}

Result<void> in_transaction_begun_by(Database& db, const std::string& begin_sql,
                                     const std::function<Result<void>()>& body) {
  if (!sqlite3_get_autocommit(db.handle())) return in_savepoint(db, body);
  if (auto begin = db.exec(begin_sql); !begin) return begin;
  Result<void> outcome;
  try {
    outcome = body();
  } catch (...) {
    (void)db.exec("ROLLBACK");
    throw;
  }
  if (outcome) outcome = db.exec("COMMIT");
  if (!outcome) {
    // A failed COMMIT may leave the transaction open; ROLLBACK ends it either way.
    if (!sqlite3_get_autocommit(db.handle())) (void)db.exec("ROLLBACK");
  }
  return outcome;
}

}  // namespace

Result<void> in_transaction(Database& db, const std::function<Result<void>()>& body) {
  return in_transaction_begun_by(db, "BEGIN DEFERRED", body);
}

Result<void> in_write_transaction(Database& db, const std::function<Result<void>()>& body) {
  return in_transaction_begun_by(db, "BEGIN IMMEDIATE", body);
}

}  // namespace orvane::library
