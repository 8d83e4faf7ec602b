// Importing one file of a folder: whether the library already has it as it
// is, reading and splitting its text (the slow part, run side by side on
// several files), and storing it (one writer at a time).
//
// A document remembers the size and modification time its file had when it
// was read (in its metadata, "file_size" and "file_mtime_ns"): a file whose
// stamp still matches is already imported; one whose stamp differs, or that
// has none on record, is read again. The stamp is written in the same
// transaction as the passages, so an import cut short reads the file again
// next time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "library/records.h"
#include "library/sqlite.h"
#include "result.h"

namespace orvane::ingest {

struct FileStamp {
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// The file's stamp now; fails with the reason when it cannot be read.
Result<FileStamp> stamp_file(const std::filesystem::path& path);

// Writes the stamp into the document's metadata, keeping its other keys.
Result<void> record_stamp(library::Database& db, std::string_view document_id,
                          const FileStamp& stamp);

// What the library records of every document's file, by path text, read
// in one query.
struct RecordedFile {
  std::string document_id;
  bool read = false;  // "chunked"
  std::optional<FileStamp> stamp;
};
Result<std::map<std::string, RecordedFile, std::less<>>> load_recorded_files(library::Database& db);

// Whether the file with this stamp is the one read for the record.
inline bool is_current(const RecordedFile& recorded, const FileStamp& stamp) {
  return recorded.read && recorded.stamp == stamp;
}

// A file read and split, waiting to be stored.
struct PreparedFile {
  std::string path;  // as stored
  std::string title;
  std::string document_id;
  FileStamp stamp;
  std::string text;  // kept to split again should the document's id differ when stored
  std::vector<library::LocalSection> sections;
  std::vector<library::LocalChunk> chunks;
};

// Reads the file's text and splits it for the document document_id (the
// stored one, or a new id). A file with nothing readable fails as a parse
// would; a PDF of scanned pages only is stored without passages (opening it
// queues their recognition).
Result<PreparedFile> prepare_file(const std::filesystem::path& path, std::string document_id,
                                  const FileStamp& stamp);

// Registers the document (or finds the one stored for its path meanwhile),
// replaces its text layers, drops text recognised on the file as it was
// before, and records the stamp, all or nothing (inside a transaction the
// caller opened on db, under a savepoint of its own).
Result<void> store_prepared_file(library::Database& db, PreparedFile prepared, std::int64_t now_ms);

// Stores files in one transaction, so a folder of small files pays one
// journal sync instead of one each; a file that fails leaves the others
// stored. The outcome of each, in order; all fail alike when the
// transaction itself cannot be had or committed.
std::vector<Result<void>> store_prepared_files(const std::filesystem::path& directory,
                                               std::vector<PreparedFile> files,
                                               std::int64_t now_ms);

}  // namespace orvane::ingest
