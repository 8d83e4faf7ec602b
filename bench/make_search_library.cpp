// Builds the search benchmark's library: real text cut into passages of
// 1,200-1,600 bytes (ending at white space), spread over documents of equal
// size with 20 sections each, written straight into a library database.
// With "indexed", every document's passages also go into the relevance
// index and get their lower-cased copies, as a library that the app built
// has them (deleting a document then
// costs what it costs there). With "append", the library keeps what it holds
// and the new documents are named local-bench-added-NNN.
//
// usage: make_search_library CORPUS LIBRARY_DIR DOCUMENTS PASSAGES_PER_DOCUMENT [indexed] [append]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "bench_support.h"
#include "library/database.h"
#include "library/passage_folds.h"
#include "library/passage_index.h"
#include "text/unicode.h"

namespace {

using namespace orvane;
using namespace orvane::bench;

constexpr std::size_t kSectionsPerDocument = 20;

// Next passage of 1,200-1,600 bytes from corpus at `at`, cut after white
// space on a character boundary; wraps around when the corpus runs out.
std::string next_passage(const std::string& corpus, std::size_t& at, std::size_t want) {
  if (at + 1600 >= corpus.size()) at = 0;
  std::size_t end = at + want;
  while (end > at + 1200 && corpus[end - 1] != ' ' && corpus[end - 1] != '\n') --end;
  while (end > at && (static_cast<unsigned char>(corpus[end]) & 0xC0) == 0x80) --end;
  std::string passage = corpus.substr(at, end - at);
  at = end;
  return passage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5)
    die("usage: make_search_library CORPUS LIBRARY_DIR DOCUMENTS PASSAGES [indexed] [append]");
  bool indexed = false;
  bool append = false;
  for (int i = 5; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "indexed") {
      indexed = true;
    } else if (option == "append") {
      append = true;
    } else {
      die("unknown option " + std::string(option));
    }
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) die(std::string("cannot read ") + argv[1]);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string corpus = text::repair_utf8(buffer.str());
  if (corpus.size() < 100000) die("corpus too small");
  const int documents = std::atoi(argv[3]);
  const int passages = std::atoi(argv[4]);

  auto db = check(library::open_library_database(argv[2]));
  if (!append) {
    check(db.exec(
        "DELETE FROM local_passage_index_documents; "
        "INSERT INTO local_passage_index (local_passage_index) VALUES ('delete-all'); "
        "DELETE FROM local_chunks; DELETE FROM local_sections; DELETE FROM local_documents"));
  }
  check(library::in_transaction(db, [&]() -> Result<void> {
    auto doc = check(
        db.prepare("INSERT INTO local_documents (id, title, path, status, created_at, updated_at) "
                   "VALUES (?1, ?2, ?3, 'chunked', 1, 1)"));
    auto section = check(db.prepare(
        "INSERT INTO local_sections (id, document_id, title, kind, position, text, created_at, "
        "updated_at) VALUES (?1, ?2, ?3, 'markdown_heading', ?4, '', 1, 1)"));
    auto chunk = check(db.prepare(
        "INSERT INTO local_chunks (id, document_id, section_id, position, text, token_count, "
        "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, 1)"));
    std::size_t at = 0;
    std::size_t serial = 0;
    for (int d = 0; d < documents; ++d) {
      char id[32];
      std::snprintf(id, sizeof id, append ? "local-bench-added-%03d" : "local-bench-%03d", d);
      const std::string doc_id = id;
      doc.reset();
      check(doc.bind(1, std::string_view(doc_id))
                .bind(2, std::string_view("Benchmark document " + std::to_string(d)))
                .bind(3, std::string_view("/bench/" + doc_id + ".txt"))
                .run());
      const int per_section = std::max<int>(1, passages / static_cast<int>(kSectionsPerDocument));
      for (int p = 0; p < passages; ++p) {
        const std::string section_id = "section-" + doc_id + "-" + std::to_string(p / per_section);
        if (p % per_section == 0) {
          section.reset();
          check(section.bind(1, std::string_view(section_id))
                    .bind(2, std::string_view(doc_id))
                    .bind(3, std::string_view("Section " + std::to_string(p / per_section)))
                    .bind(4, std::int64_t{p / per_section})
                    .run());
        }
        const std::string text = next_passage(corpus, at, 1200 + (serial++ * 397) % 401);
        chunk.reset();
        check(chunk.bind(1, std::string_view("chunk-" + doc_id + "-" + std::to_string(p)))
                  .bind(2, std::string_view(doc_id))
                  .bind(3, std::string_view(section_id))
                  .bind(4, std::int64_t{p})
                  .bind(5, std::string_view(text))
                  .bind(6, static_cast<std::int64_t>(text::count_words(text)))
                  .run());
      }
      if (indexed) {
        check(library::index_document_passages(db, doc_id));
        check(library::fold_document_passages(db, doc_id));
      }
    }
    return {};
  }));
  return 0;
}
