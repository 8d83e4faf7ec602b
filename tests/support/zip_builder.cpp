/*
 * Writes ZIP archives for tests from name and contents pairs with libzip. It also wraps body
 * markup in a minimal WordprocessingML document part. Entries are added in the order ZipEntries
 * holds them. Every failure discards the archive and throws std::runtime_error.
 */
#include "support/zip_builder.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace orvane::test_support {

void write_zip(const std::filesystem::path& path, const ZipEntries& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("cannot create " + path.string());
  for (const auto& [name, contents] : entries) {
    // libzip reads the source at close time, so it gets its own copy.
    void* copy = std::malloc(contents.size() + 1);
    std::memcpy(copy, contents.data(), contents.size());
    zip_source_t* source = zip_source_buffer(archive, copy, contents.size(), 1);
    // If either call fails, the source is freed and the whole archive is dropped without being
    // written.
    if (source == nullptr || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("cannot add " + name);
    }
  }
  if (zip_close(archive) != 0) {
    // The message is copied before zip_discard frees the archive that owns its text.
    const std::string message = zip_strerror(archive);
    zip_discard(archive);
    throw std::runtime_error("cannot write " + path.string() + ": " + message);
  }
}

// body is inserted unescaped between the w:body tags, so callers pass ready-made WordprocessingML
// markup.
std::string docx_document(const std::string& body) {
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
         "<w:body>" +
         body + "</w:body></w:document>";
}

}  // namespace orvane::test_support
