// LibraryStatus: where the library database is and how many rows it holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "library/sqlite.h"
#include "record.h"
#include "result.h"

namespace orvane::library {

struct LibraryStatus {
  std::string database_path;
  std::int64_t schema_version = 0;
  std::int64_t documents = 0;
  std::int64_t notes = 0;
  std::int64_t study_artifacts = 0;
  std::int64_t chunks = 0;
  std::int64_t settings = 0;

  static constexpr std::string_view record_name = "LibraryStatus";
  static constexpr auto fields =
      std::tuple{field("database_path", &LibraryStatus::database_path),
                 field("schema_version", &LibraryStatus::schema_version),
                 field("documents", &LibraryStatus::documents),
                 field("notes", &LibraryStatus::notes),
                 field("study_artifacts", &LibraryStatus::study_artifacts),
                 field("chunks", &LibraryStatus::chunks),
                 field("settings", &LibraryStatus::settings)};
};

// Reads the status of an open library database.
Result<LibraryStatus> read_library_status(Database& db, const std::filesystem::path& directory);

}  // namespace orvane::library
