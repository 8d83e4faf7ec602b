/*
 * Opens a ZIP archive with libzip from an in-memory copy of the file and reads single entries,
 * found by stored name or by index, as UTF-8 text. The file's bytes stay on the heap for the
 * archive's lifetime, because libzip reads straight from that buffer. A read checks the entry's
 * declared size first, then counts the bytes actually inflated, so both limits end the read with
 * the same message.
 */
#include "ingest/extract/zip_archive.h"

#include "ingest/extract/xml_encoding.h"
#include "platform/read_file.h"
#include "text/size_text.h"

namespace orvane::ingest {
namespace {

std::string archive_error(zip_t* archive) {
  return zip_error_strerror(zip_get_error(archive));
}

struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

Result<ZipArchive> ZipArchive::open(const std::filesystem::path& path) {
  auto bytes = platform::read_file(path);
  if (!bytes) return fail(bytes.error());
  // Kept on the heap so the buffer's address stays fixed when the ZipArchive is moved.
  auto owned = std::make_unique<std::string>(std::move(*bytes));

  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer, since bytes_ owns it.
  zip_source_t* source = zip_source_buffer_create(owned->data(), owned->size(), 0, &error);
  if (source == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(std::move(text));
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    // A source whose open failed still belongs to the caller and is freed here; on success the
    // archive owns it.
    zip_source_free(source);
    return fail(std::move(text));
  }
  zip_error_fini(&error);
  return ZipArchive(std::move(owned), archive);
}

std::size_t ZipArchive::entry_count() const {
  const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
  // A failed count reads as an archive with no entries.
  return count < 0 ? 0 : static_cast<std::size_t>(count);
}

Result<std::string> ZipArchive::entry_name(std::size_t index) const {
  const char* name = zip_get_name(archive_.get(), index, 0);
  if (name == nullptr) return fail(archive_error(archive_.get()));
  return std::string(name);
}

Result<std::string> ZipArchive::read_text(std::string_view name, std::uint64_t max_bytes) const {
  // With flags 0, the name must match the stored name exactly, case included.
  const zip_int64_t index = zip_name_locate(archive_.get(), std::string(name).c_str(), 0);
  if (index < 0) return fail("File not found in archive: " + std::string(name));
  return read_text(static_cast<std::size_t>(index), max_bytes);
}

Result<std::string> ZipArchive::read_text(std::size_t index, std::uint64_t max_bytes) const {
  zip_t* archive = archive_.get();
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0) return fail(archive_error(archive));
  // An entry whose stat carries no name is called by its index in messages, as in "#3".
  const std::string name = (stat.valid & ZIP_STAT_NAME) ? stat.name : "#" + std::to_string(index);
  const std::string too_large = "The archive entry " + name + " is larger than " +
                                text::size_text(max_bytes) + " when decompressed.";
  if ((stat.valid & ZIP_STAT_SIZE) && stat.size > max_bytes) return fail(too_large);

  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive, index, 0));
  if (!file) return fail(archive_error(archive));
  std::string text;
  // The declared size is only a hint: it may lie in either direction.
  if (stat.valid & ZIP_STAT_SIZE) text.reserve(std::min<std::uint64_t>(stat.size, 64 << 20));
  // Reading in 64 KiB chunks lets the running total be checked before each append. For example,
  // with max_bytes 524288, an entry of 1 MiB that declares 1 KiB passes the declared check. Eight
  // chunks reach 524288 bytes, the ninth would make 589824, and the read fails.
  char chunk[1 << 16];
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), chunk, sizeof chunk);
    if (n < 0) return fail(zip_error_strerror(zip_file_get_error(file.get())));
    if (n == 0) break;
    if (text.size() + static_cast<std::uint64_t>(n) > max_bytes) return fail(too_large);
    text.append(chunk, static_cast<std::size_t>(n));
  }
  // The limit applies to the raw bytes; conversion to UTF-8 happens only afterwards.
  return xml_to_utf8(std::move(text));
}

}  // namespace orvane::ingest
