/*
 * Wraps a SQLite connection and its prepared statements. Database::open makes the connection,
 * prepare compiles one statement and exec runs a whole batch of SQL text. A Statement takes its
 * values through chained bind calls, which record the first failure in bind_status_ instead of
 * returning it; step reports that failure before running anything, and run, step_row and
 * first_column_texts are loops over step. The column readers read the row that the last step
 * returned.
 */
#include "library/sqlite.h"

namespace orvane::library {

// Each bind does nothing once an earlier bind has failed, so bind_status_ keeps the first error,
// which step then returns.
Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so value need not outlive the call, and the
  // explicit size means it need not be NUL-terminated.
  if (bind_status_ && sqlite3_bind_text64(stmt_.get(), index, value.data(), value.size(),
                                          SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
    bind_status_ = fail(error_text());
  }
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (bind_status_ && sqlite3_bind_int64(stmt_.get(), index, value) != SQLITE_OK) {
    bind_status_ = fail(error_text());
  }
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bind_null(index);
}

Statement& Statement::bind_null(int index) {
  if (bind_status_ && sqlite3_bind_null(stmt_.get(), index) != SQLITE_OK) {
    bind_status_ = fail(error_text());
  }
  return *this;
}

Statement& Statement::bind_real(int index, double value) {
  if (bind_status_ && sqlite3_bind_double(stmt_.get(), index, value) != SQLITE_OK) {
    bind_status_ = fail(error_text());
  }
  return *this;
}

// No destructor is passed, so SQLite never frees pointer; the caller must keep it alive while the
// statement can read it.
Statement& Statement::bind_pointer(int index, void* pointer, const char* type) {
  if (bind_status_ &&
      sqlite3_bind_pointer(stmt_.get(), index, pointer, type, nullptr) != SQLITE_OK) {
    bind_status_ = fail(error_text());
  }
  return *this;
}

Statement& Statement::bind_blob(int index, std::span<const std::byte> bytes) {
  // A zero-length BLOB, not NULL, for an empty span.
  static constexpr std::byte kNothing{};
  // A null data pointer would make SQLite bind NULL, so the address of kNothing is passed with a
  // size of zero.
  const void* data = bytes.empty() ? &kNothing : bytes.data();
  if (bind_status_ &&
      sqlite3_bind_blob64(stmt_.get(), index, data, bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK) {
    bind_status_ = fail(error_text());
  }
  return *this;
}

Statement& Statement::bind_optional(int index, const std::optional<std::int64_t>& value) {
  return value ? bind(index, *value) : bind_null(index);
}

Result<bool> Statement::step() {
  if (!bind_status_) return fail(bind_status_.error());
  const int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(error_text());
}

Result<void> Statement::step_row() {
  auto row = step();
  if (!row) return fail(row.error());
  // SQLITE_DONE on the first step becomes the kNoRows error, for queries that must produce a row.
  if (!*row) return fail(std::string(kNoRows));
  return {};
}

Result<void> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return fail(row.error());
    if (!*row) return {};
  }
}

Result<std::vector<std::string>> Statement::first_column_texts() {
  std::vector<std::string> texts;
  for (;;) {
    auto row = step();
    if (!row) return fail(row.error());
    if (!*row) return texts;
    texts.push_back(text(0));
  }
}

// Clearing bind_status_ too lets the same compiled statement be bound and run again after a failed
// bind.
void Statement::reset() {
  sqlite3_reset(stmt_.get());
  sqlite3_clear_bindings(stmt_.get());
  bind_status_ = {};
}

// sqlite3_column_text is called before sqlite3_column_bytes so the size is that of the converted
// text; a NULL column gives an empty string, which only optional_text tells apart.
std::string Statement::text(int column) const {
  const auto* bytes = sqlite3_column_text(stmt_.get(), column);
  const int size = sqlite3_column_bytes(stmt_.get(), column);
  if (bytes == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

// The view points into SQLite's row buffer and is valid only until the statement steps, resets or
// is finalized.
std::string_view Statement::text_view(int column) const {
  const auto* bytes = sqlite3_column_text(stmt_.get(), column);
  const int size = sqlite3_column_bytes(stmt_.get(), column);
  if (bytes == nullptr) return {};
  return std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

std::int64_t Statement::int64(int column) const {
  return sqlite3_column_int64(stmt_.get(), column);
}

std::optional<std::int64_t> Statement::optional_int64(int column) const {
  if (is_null(column)) return std::nullopt;
  return int64(column);
}

double Statement::real(int column) const {
  return sqlite3_column_double(stmt_.get(), column);
}

std::span<const std::byte> Statement::blob_view(int column) const {
  const void* bytes = sqlite3_column_blob(stmt_.get(), column);
  const int size = sqlite3_column_bytes(stmt_.get(), column);
  if (bytes == nullptr || size <= 0) return {};
  return {static_cast<const std::byte*>(bytes), static_cast<std::size_t>(size)};
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL;
}

std::string Statement::error_text() const {
  return sqlite3_errmsg(db_);
}

Result<Database> Database::open(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  // SQLite can return a handle even when the open fails, so raw is wrapped in db first and its
  // message is preferred over the generic text for rc.
  const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  Database db(raw);
  if (rc != SQLITE_OK) {
    return fail(raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  }
  return db;
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // Only the first statement in sql is compiled; any text after it is ignored.
  if (sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
      SQLITE_OK) {
    return fail(sqlite3_errmsg(db_.get()));
  }
  return Statement(stmt, db_.get());
}

// Unlike prepare, this runs every statement in sql, as a batch like the schema needs.
Result<void> Database::exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message != nullptr ? message : sqlite3_errmsg(db_.get());
    sqlite3_free(message);
    return fail(std::move(text));
  }
  return {};
}

std::int64_t Database::changes() const {
  return sqlite3_changes64(db_.get());
}

}  // namespace orvane::library
