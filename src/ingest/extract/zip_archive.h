// Read-only access to the ZIP archives behind DOCX, PPTX and EPUB files.
//
// The whole file is read into memory and the archive is opened from there.
// Every entry is read through read_text, which refuses an entry whose
// declared or actual decompressed size passes kMaxEntryBytes, so a zip bomb
// cannot exhaust memory. Error texts are libzip's own, or ours where libzip
// has none. One archive must not be used from two threads at once.
#pragma once

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "result.h"

namespace orvane::ingest {

inline constexpr std::uint64_t kMaxEntryBytes = std::uint64_t{512} << 20;

class ZipArchive {
 public:
  static Result<ZipArchive> open(const std::filesystem::path& path);

  std::size_t entry_count() const;
  // The stored name of the entry at index (archive order).
  Result<std::string> entry_name(std::size_t index) const;

  // The entry's contents as UTF-8, at most max_bytes long before any
  // conversion. Every entry read is XML, so an entry whose byte-order mark
  // or declaration names another encoding is converted (xml_encoding.h).
  // A missing name fails with "File not found in archive: {name}".
  Result<std::string> read_text(std::string_view name,
                                std::uint64_t max_bytes = kMaxEntryBytes) const;
  Result<std::string> read_text(std::size_t index, std::uint64_t max_bytes = kMaxEntryBytes) const;

 private:
  struct Closer {
    void operator()(zip_t* archive) const { zip_discard(archive); }
  };
  ZipArchive(std::unique_ptr<std::string> bytes, zip_t* archive)
      : bytes_(std::move(bytes)), archive_(archive) {}

  // The archive reads from this buffer, so it lives as long as archive_.
  std::unique_ptr<std::string> bytes_;
  std::unique_ptr<zip_t, Closer> archive_;
};

}  // namespace orvane::ingest
