// Stores a document through the library's real write path
// (replace_document_content), so its relevance index and keyword-search
// copies are written with it, as a parse writes them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/content.h"
#include "library/database.h"

namespace orvane::test_support {

struct StoredSection {
  std::string title;
  std::vector<std::string> passages;
};

// Section s gets the id "{id}-s{s}"; passages are numbered "{id}-{n}" in
// order across the sections, n also being their position.
inline void store_document(const std::filesystem::path& library, const std::string& id,
                           const std::string& title, const std::vector<StoredSection>& sections,
                           const std::string& metadata = "{}") {
  auto db = library::open_library_database(library);
  ASSERT_TRUE(db) << db.error();
  auto row = db->prepare(
      "INSERT INTO local_documents (id, title, path, status, metadata, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, 'imported', ?4, 1, 1)");
  ASSERT_TRUE(row);
  ASSERT_TRUE(row->bind(1, std::string_view(id))
                  .bind(2, std::string_view(title))
                  .bind(3, std::string_view("/docs/" + id))
                  .bind(4, std::string_view(metadata))
                  .run());
  std::vector<library::LocalSection> stored_sections;
  std::vector<library::LocalChunk> chunks;
  for (std::size_t s = 0; s < sections.size(); ++s) {
    const std::string section_id = id + "-s" + std::to_string(s);
    stored_sections.push_back(
        {section_id, id, sections[s].title, "document", static_cast<std::int64_t>(s), "", "{}"});
    for (const std::string& text : sections[s].passages) {
      const auto position = static_cast<std::int64_t>(chunks.size());
      chunks.push_back({id + "-" + std::to_string(position), id, section_id, position, text, 1});
    }
  }
  auto stored = library::replace_document_content(*db, id, stored_sections, chunks);
  ASSERT_TRUE(stored) << stored.error();
}

}  // namespace orvane::test_support
