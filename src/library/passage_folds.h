// The keyword-count ranking's copies of the passages: each passage's text
// lower-cased once, when it is written, exactly as the ranking would
// lower-case it at every search. A search then reads each document's copies
// as one file and skips the per-query Unicode lower-casing that was most of
// its time. The copies are kept in files of their own, not in the database:
// read from SQLite a page at a time, a library of a million passages cost
// hundreds of thousands of system calls per search on this kind of machine;
// a file is read in a few large reads.
//
// The files are a cache of what the database holds. Each document's file
// (in the library's "passage-cache" folder, a new name every time it is
// written, never changed in place) is listed in local_passage_fold_documents
// with its size, in the same transaction as the passages it copies; a
// document that is not listed, or whose file is missing or not as listed, is
// searched from local_chunks until the "passage_index" job has copied it
// again. So a crash, a full disk or a deleted folder costs speed, never a
// wrong result.
//
// The copies follow every change to a document's passages in the same
// transaction: unfold_document_passages before its passages are deleted or
// replaced, fold_document_passages after the new ones are written. A file no
// longer listed is removed by remove_unlisted_fold_files.
//
// File layout, in the machine's byte order: the 8 bytes "ORVFOLD1", the
// passage count n (64 bits), n entries of FoldEntry, then the passages'
// lower-cased texts one after another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/sqlite.h"
#include "result.h"

namespace orvane::library {

inline constexpr std::string_view kFoldFolderName = "passage-cache";
inline constexpr std::string_view kFoldMagic = "ORVFOLD1";

// One passage's entry: where its text ends in the file's text part (the
// previous entry's end is where it begins).
struct FoldEntry {
  std::int64_t chunk_rowid;
  std::int64_t position;
  std::int64_t end;
};

// Calls visit(chunk_rowid, position, text) for each passage of a file's
// bytes, in order. False, after visiting nothing, when the bytes are not a
// whole fold file.
template <class Visit>
bool for_each_folded_passage(std::string_view file, Visit&& visit) {
  constexpr std::size_t kHeader = 16;
  if (file.size() < kHeader || file.substr(0, kFoldMagic.size()) != kFoldMagic) return false;
  std::uint64_t count = 0;
  std::memcpy(&count, file.data() + 8, sizeof count);
  if (count > (file.size() - kHeader) / sizeof(FoldEntry)) return false;
  const char* const entries = file.data() + kHeader;
  const std::string_view text = file.substr(kHeader + count * sizeof(FoldEntry));
  // The file's bytes need not be aligned for 64-bit integers: each entry is
  // copied out.
  auto entry = [&](std::uint64_t i) {
    FoldEntry e;
    std::memcpy(&e, entries + i * sizeof(FoldEntry), sizeof e);
    return e;
  };
  std::int64_t begin = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::int64_t end = entry(i).end;
    if (end < begin || end > static_cast<std::int64_t>(text.size())) return false;
    begin = end;
  }
  if (begin != static_cast<std::int64_t>(text.size())) return false;
  begin = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const FoldEntry e = entry(i);
    visit(e.chunk_rowid, e.position,
          text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(e.end - begin)));
    begin = e.end;
  }
  return true;
}

// A listed document's copies.
struct FoldFile {
  std::string document_id;
  std::string document_title;
  std::filesystem::path path;
  std::uint64_t bytes = 0;
};

// Unlists the document's copies (its file stays until
// remove_unlisted_fold_files).
Result<void> unfold_document_passages(Database& db, std::string_view document_id);

// Writes the document's passages, lower-cased, to a new file of the cache
// folder beside the database and lists it. Call after
// unfold_document_passages. A file that cannot be written leaves the
// document unlisted (searched from its passages) without failing.
Result<void> fold_document_passages(Database& db, std::string_view document_id);

// Every listed document in scope (one document, or the whole library when
// document_id is empty) with its file, when every document in scope that
// has passages is listed; nothing otherwise. The files are not looked at:
// a search checks each one's size as it reads it.
Result<std::optional<std::vector<FoldFile>>> listed_fold_files(
    Database& db, const std::optional<std::string>& document_id);

// listed_fold_files(db, document_id) has a value and every file is there
// with its listed size.
Result<bool> passage_folds_ready(Database& db, const std::optional<std::string>& document_id);

// Documents with passages that are not listed, or whose file is missing or
// not of the listed size; oldest first.
Result<std::vector<std::string>> documents_missing_folds(Database& db);

// Removes the cache folder's files that no document lists and that are older
// than a minute (a younger one may belong to a copy another process is
// about to list). Errors are ignored: a file left is only space.
void remove_unlisted_fold_files(Database& db);

}  // namespace orvane::library
