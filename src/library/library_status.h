// LibraryStatus: where the library database is and how many rows it holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "library/sqlite.h"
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
};

nlohmann::ordered_json to_json(const LibraryStatus& status);

// Reads the status of an open library database.
Result<LibraryStatus> read_library_status(Database& db, const std::filesystem::path& directory);

}  // namespace orvane::library
