#include "library/passage_folds.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <system_error>
#include <unordered_set>

#include "library/database.h"
#include "text/unicode.h"

namespace orvane::library {
namespace {

constexpr std::string_view kFoldSuffix = ".fold";
constexpr auto kUnlistedGrace = std::chrono::minutes(1);

std::filesystem::path cache_folder(Database& db) {
  const char* file = sqlite3_db_filename(db.handle(), "main");
  return std::filesystem::path(file == nullptr ? "" : file).parent_path() / kFoldFolderName;
}

// Whether the listed file is there with the listed size.
bool present(const FoldFile& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file.path, ec);
  return !ec && size == file.bytes;
}

Result<std::vector<FoldFile>> listed_files(Database& db,
                                           const std::optional<std::string>& document_id) {
  auto stmt = db.prepare(
      "SELECT d.id, d.title, f.file, f.bytes FROM local_passage_fold_documents f "
      "JOIN local_documents d ON d.id = f.document_id WHERE (?1 IS NULL OR d.id = ?1)");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, document_id);
  const auto folder = cache_folder(db);
  std::vector<FoldFile> files;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    files.push_back({.document_id = stmt->text(0),
                     .document_title = stmt->text(1),
                     .path = folder / stmt->text(2),
                     .bytes = static_cast<std::uint64_t>(stmt->int64(3))});
  }
  return files;
}

// Writes a new file of the cache folder. Not flushed to the disk: until the
// transaction that lists it commits, no search reads it, and a file that a
// crash cut short after that is found by its size (Linux's file systems
// record a size only with the data written). A sync per document doubled
// the time of a folder import of 10,000 small files. A file left half
// written by a failure is removed; one left by a crash is unlisted and
// goes with the others.
bool write_cache_file(const std::filesystem::path& folder, const std::string& name,
                      std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return false;
  const auto path = folder / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (out) return true;
  std::filesystem::remove(path, ec);
  return false;
}

}  // namespace

Result<void> unfold_document_passages(Database& db, std::string_view document_id) {
  auto stmt = db.prepare("DELETE FROM local_passage_fold_documents WHERE document_id = ?1");
  if (!stmt) return fail(stmt.error());
  return stmt->bind(1, document_id).run();
}

Result<void> fold_document_passages(Database& db, std::string_view document_id) {
  auto now = now_seconds();
  if (!now) return fail(now.error());
  auto rows = db.prepare(
      "SELECT c.rowid, d.rowid, c.position, c.text FROM local_chunks c "
      "JOIN local_documents d ON d.id = c.document_id WHERE c.document_id = ?1 "
      "ORDER BY c.position ASC, c.rowid ASC");
  if (!rows) return fail(rows.error());
  rows->bind(1, document_id);

  std::optional<std::int64_t> document_rowid;
  std::vector<FoldEntry> entries;
  std::string text;
  text::LowerCaser lower;
  for (;;) {
    auto more = rows->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    document_rowid = rows->int64(1);
    text += lower.lower(rows->text_view(3));
    entries.push_back({.chunk_rowid = rows->int64(0),
                       .position = rows->int64(2),
                       .end = static_cast<std::int64_t>(text.size())});
  }
  // Nothing to copy: a document without passages counts as ready anyway.
  if (!document_rowid) return {};

  std::string file(kFoldMagic);
  const std::uint64_t count = entries.size();
  file.append(reinterpret_cast<const char*>(&count), sizeof count);
  file.append(reinterpret_cast<const char*>(entries.data()), entries.size() * sizeof(FoldEntry));
  file += text;
  const std::string name = std::to_string(*document_rowid) + "-" +
                           new_record_id("fold", *now * 1000) + std::string(kFoldSuffix);
  // A copy that cannot be written (a full disk, a read-only folder) leaves
  // the document unlisted, searched from its passages, rather than failing
  // the write of the passages themselves.
  if (!write_cache_file(cache_folder(db), name, file)) return {};

  auto list = db.prepare(
      "INSERT INTO local_passage_fold_documents (document_id, file, bytes, folded_at) "
      "SELECT id, ?2, ?3, ?4 FROM local_documents WHERE id = ?1 "
      "ON CONFLICT(document_id) DO UPDATE SET file = excluded.file, bytes = excluded.bytes, "
      "folded_at = excluded.folded_at");
  if (!list) return fail(list.error());
  return list->bind(1, document_id)
      .bind(2, std::string_view(name))
      .bind(3, static_cast<std::int64_t>(file.size()))
      .bind(4, *now)
      .run();
}

Result<std::optional<std::vector<FoldFile>>> listed_fold_files(
    Database& db, const std::optional<std::string>& document_id) {
  auto unlisted = db.prepare(
      "SELECT EXISTS (SELECT 1 FROM local_documents d "
      "WHERE (?1 IS NULL OR d.id = ?1) "
      "AND NOT EXISTS (SELECT 1 FROM local_passage_fold_documents f WHERE f.document_id = d.id) "
      "AND EXISTS (SELECT 1 FROM local_chunks c WHERE c.document_id = d.id))");
  if (!unlisted) return fail(unlisted.error());
  if (auto row = unlisted->bind(1, document_id).step_row(); !row) return fail(row.error());
  if (unlisted->int64(0) != 0) return std::optional<std::vector<FoldFile>>{};
  auto files = listed_files(db, document_id);
  if (!files) return fail(files.error());
  return std::optional(std::move(*files));
}

Result<bool> passage_folds_ready(Database& db, const std::optional<std::string>& document_id) {
  auto files = listed_fold_files(db, document_id);
  if (!files) return fail(files.error());
  return *files && std::ranges::all_of(**files, present);
}

Result<std::vector<std::string>> documents_missing_folds(Database& db) {
  auto stmt = db.prepare(
      "SELECT d.id FROM local_documents d "
      "WHERE EXISTS (SELECT 1 FROM local_chunks c WHERE c.document_id = d.id) "
      "ORDER BY d.created_at ASC, d.id ASC");
  if (!stmt) return fail(stmt.error());
  auto files = listed_files(db, std::nullopt);
  if (!files) return fail(files.error());
  std::unordered_set<std::string> present_files;
  for (const auto& file : *files) {
    if (present(file)) present_files.insert(file.document_id);
  }
  std::vector<std::string> missing;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    std::string id = stmt->text(0);
    if (!present_files.contains(id)) missing.push_back(std::move(id));
  }
  return missing;
}

void remove_unlisted_fold_files(Database& db) {
  auto files = listed_files(db, std::nullopt);
  if (!files) return;
  std::unordered_set<std::string> listed;
  for (const auto& file : *files) listed.insert(file.path.filename().string());
  const auto folder = cache_folder(db);
  const auto cutoff = std::filesystem::file_time_type::clock::now() - kUnlistedGrace;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (listed.contains(name)) continue;
    std::error_code stat_error;
    if (!it->is_regular_file(stat_error) || it->last_write_time(stat_error) > cutoff) continue;
    if (stat_error) continue;
    std::error_code removed;
    std::filesystem::remove(it->path(), removed);
  }
}

}  // namespace orvane::library
