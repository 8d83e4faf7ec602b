// How long re-parsing or deleting a long document holds the library's write
// lock: a library of 15,000 passages (15 documents of 1,000), plus a document
// of 1,600 sections (a page each, as a long PDF gives) and 3,200 passages.
// "Re-parse" replaces that document's sections and passages with the same
// content in one transaction (replace_document_content); "delete" removes the
// document with the statements of a document delete. Each time is the whole
// transaction, which is how long every other writer, and every reader that
// needs the write lock, waits.
//
// Argument 0 drops the passage-to-section index on the benchmark's own
// connection, as libraries were before it existed; 1 keeps it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "library/content.h"
#include "library/database.h"

namespace {

using namespace orvane;
using namespace orvane::bench;

constexpr int kOtherDocuments = 15;
constexpr int kPassagesPerOtherDocument = 1000;
constexpr int kLongDocumentPages = 1600;
constexpr int kPassagesPerPage = 2;
constexpr const char* kLongDocument = "local-long";

// About 1,400 bytes of words, different for each n.
std::string passage_text(int n) {
  static const char* const kWords[] = {"library",  "passage",  "section", "reader",   "index",
                                       "learning", "question", "answer",  "document", "page"};
  std::string text;
  for (int i = 0; text.size() < 1400; ++i) {
    text += kWords[(n * 7 + i * 3) % 10];
    text += ' ';
  }
  return text;
}

struct Content {
  std::vector<library::LocalSection> sections;
  std::vector<library::LocalChunk> chunks;
};

Content document_content(const std::string& id, int sections, int passages_per_section) {
  Content content;
  for (int s = 0; s < sections; ++s) {
    const std::string section_id = "section-" + id + "-" + std::to_string(s);
    content.sections.push_back({section_id, id, "Page " + std::to_string(s + 1), "markdown_heading",
                                s, passage_text(s), "{}"});
    for (int p = 0; p < passages_per_section; ++p) {
      const int position = s * passages_per_section + p;
      content.chunks.push_back({"chunk-" + id + "-" + std::to_string(position), id, section_id,
                                position, passage_text(position), 200});
    }
  }
  return content;
}

void add_document(library::Database& db, const std::string& id, const Content& content) {
  auto insert = check(
      db.prepare("INSERT INTO local_documents (id, title, path, status, created_at, updated_at) "
                 "VALUES (?1, ?1, '/bench/' || ?1, 'imported', 1, 1)"));
  check(insert.bind(1, std::string_view(id)).run());
  check(library::replace_document_content(db, id, content.sections, content.chunks));
}

struct Library {
  std::filesystem::path home;
  library::Database db;
  Content long_document;
};

Library make_library(bool with_index) {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvane-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  const std::filesystem::path home = pattern;
  auto db = check(library::open_library_database(home / ".orvane-tutor"));
  if (!with_index) check(db.exec("DROP INDEX idx_local_chunks_section"));
  for (int d = 0; d < kOtherDocuments; ++d) {
    const std::string id = "local-other-" + std::to_string(d);
    add_document(db, id, document_content(id, 20, kPassagesPerOtherDocument / 20));
  }
  Content long_document = document_content(kLongDocument, kLongDocumentPages, kPassagesPerPage);
  add_document(db, kLongDocument, long_document);
  return {home, std::move(db), std::move(long_document)};
}

void BM_ReparseLongDocument(benchmark::State& state) {
  auto library = make_library(state.range(0) == 1);
  for (auto _ : state) {
    check(library::replace_document_content(
        library.db, kLongDocument, library.long_document.sections, library.long_document.chunks));
  }
  std::filesystem::remove_all(library.home);
}

void BM_DeleteLongDocument(benchmark::State& state) {
  auto library = make_library(state.range(0) == 1);
  for (auto _ : state) {
    check(library::in_transaction(library.db, [&]() -> Result<void> {
      for (const std::string_view sql : {"DELETE FROM local_chunks WHERE document_id = ?1",
                                         "DELETE FROM local_sections WHERE document_id = ?1",
                                         "DELETE FROM local_document_state WHERE document_id = ?1",
                                         "DELETE FROM local_documents WHERE id = ?1"}) {
        auto statement = library.db.prepare(sql);
        if (!statement) return fail(statement.error());
        if (auto done = statement->bind(1, std::string_view(kLongDocument)).run(); !done) {
          return done;
        }
      }
      return {};
    }));
    state.PauseTiming();
    add_document(library.db, kLongDocument, library.long_document);
    state.ResumeTiming();
  }
  std::filesystem::remove_all(library.home);
}

// One iteration each: without the index a single one takes a long while.
BENCHMARK(BM_ReparseLongDocument)
    ->ArgName("section_index")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DeleteLongDocument)
    ->ArgName("section_index")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
