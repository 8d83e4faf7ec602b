// Thin RAII wrappers over SQLite: one connection, one prepared statement.
//
// Every failure comes back as SQLite's own error text, unchanged. A
// connection is used only by the thread that opened it (it is opened without
// SQLite's per-connection mutex). Statements must not outlive their
// connection.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace orvane::library {

// The text for a single-row lookup that found nothing.
inline constexpr std::string_view kNoRows = "Query returned no rows";

class Statement {
 public:
  Statement() = default;

  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, const std::optional<std::string>& value);
  Statement& bind_null(int index);
  // A REAL column's value, stored as the double it is (SQLite keeps all 64
  // bits, so a value read back compares equal).
  Statement& bind_real(int index, double value);
  Statement& bind_optional(int index, const std::optional<std::int64_t>& value);
  // Bytes stored as a BLOB (copied by SQLite before the call returns).
  Statement& bind_blob(int index, std::span<const std::byte> bytes);
  // A pointer only a function that asks for `type` can read (SQLite's
  // pointer passing); SQL sees NULL. It must outlive the statement's run.
  Statement& bind_pointer(int index, void* pointer, const char* type);

  // Advances to the next row: true when a row is ready, false when done.
  Result<bool> step();
  // Steps once and requires a row ("Query returned no rows" otherwise).
  Result<void> step_row();
  // Runs a statement that returns no rows to completion.
  Result<void> run();
  // Runs the statement to completion and returns the first column of every
  // row as text.
  Result<std::vector<std::string>> first_column_texts();
  // Makes the statement ready to run again with new bindings.
  void reset();

  std::string text(int column) const;
  // The column's bytes without a copy; valid until the next step, reset or
  // another read of the same column in another form.
  std::string_view text_view(int column) const;
  std::optional<std::string> optional_text(int column) const;
  std::int64_t int64(int column) const;
  std::optional<std::int64_t> optional_int64(int column) const;
  double real(int column) const;
  // A BLOB column's bytes without a copy; valid as text_view's are.
  std::span<const std::byte> blob_view(int column) const;
  bool is_null(int column) const;

 private:
  friend class Database;
  struct Finalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
  };
  Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
  std::string error_text() const;

  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
  sqlite3* db_ = nullptr;
  Result<void> bind_status_ = {};
};

class Database {
 public:
  // Opens read-write, creating the file, with URI names and without the
  // per-connection mutex.
  static Result<Database> open(const std::filesystem::path& file);

  Result<Statement> prepare(std::string_view sql);
  // Runs one or more statements that return no rows.
  Result<void> exec(const std::string& sql);
  // Rows changed by the most recent INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  sqlite3* handle() const { return db_.get(); }

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  explicit Database(sqlite3* db) : db_(db) {}
  std::unique_ptr<sqlite3, Closer> db_;
};

}  // namespace orvane::library
