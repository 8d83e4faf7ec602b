// Writes documents, sections and passages straight into a library database,
// for tests of code that only reads them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "library/database.h"

namespace orvane::test_support {

// Each method prepares and runs one INSERT on the single database handle opened by the
// constructor, then returns *this so rows can be chained. Any failing Result becomes a
// std::runtime_error through check, so a test stops at the first row that cannot be written.
class LibraryRows {
 public:
  explicit LibraryRows(const std::filesystem::path& directory)
      : db_(check(library::open_library_database(directory))) {}

  // The document gets status 'chunked', timestamps of 1 and a path built from its id: id "a" is
  // stored with path "/docs/a".
  LibraryRows& document(const std::string& id, const std::string& title) {
    auto s = check(
        db_.prepare("INSERT INTO local_documents (id, title, path, status, created_at, updated_at) "
                    "VALUES (?1, ?2, ?3, 'chunked', 1, 1)"));
    check(s.bind(1, std::string_view(id))
              .bind(2, std::string_view(title))
              .bind(3, std::string_view("/docs/" + id))
              .run());
    return *this;
  }

  LibraryRows& section(const std::string& id, const std::string& document_id,
                       const std::string& title, std::int64_t position = 0) {
    auto s = check(db_.prepare(
        "INSERT INTO local_sections (id, document_id, title, position, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, 1, 1)"));
    check(s.bind(1, std::string_view(id))
              .bind(2, std::string_view(document_id))
              .bind(3, std::string_view(title))
              .bind(4, position)
              .run());
    return *this;
  }

  // Positions are stored as given, not numbered here, so a test picks the order of a document's
  // chunks and any gaps itself. section_id is bound as an optional rather than as text.
  LibraryRows& chunk(const std::string& id, const std::string& document_id,
                     const std::optional<std::string>& section_id, std::int64_t position,
                     const std::string& text) {
    auto s = check(db_.prepare(
        "INSERT INTO local_chunks (id, document_id, section_id, position, text, created_at, "
        "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 1, 1)"));
    check(s.bind(1, std::string_view(id))
              .bind(2, std::string_view(document_id))
              .bind(3, section_id)
              .bind(4, position)
              .bind(5, std::string_view(text))
              .run());
    return *this;
  }

 private:
  // check moves the value out of a successful Result<T>, or throws the error text. The void
  // overload only throws.
  template <class T>
  static T check(Result<T> value) {
    if (!value) throw std::runtime_error(value.error());
    return std::move(*value);
  }
  static void check(Result<void> value) {
    if (!value) throw std::runtime_error(value.error());
  }

  library::Database db_;
};

}  // namespace orvane::test_support
