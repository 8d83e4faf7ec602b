// Splits arbitrary text into sections and passages and checks what storage
// and retrieval rely on: positions without gaps, ids that carry them, no
// empty or untrimmed passage, passages near the size limit, and valid UTF-8
// out whenever valid UTF-8 went in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ingest/scanned_pages.h"
#include "ingest/sectioning.h"
#include "text/unicode.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvane;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool valid = text::is_valid_utf8(text);
  const auto sections = ingest::split_into_sections("d", "Title", text);
  check(!sections.empty());
  for (std::size_t i = 0; i < sections.size(); ++i) {
    check(sections[i].position == static_cast<std::int64_t>(i));
    check(sections[i].id == "section-d-" + std::to_string(i));
    check(text::trim(sections[i].text).size() == sections[i].text.size());
  }
  // The page's hand-over read back into pages and merged with a recognised
  // page: bounded by the pages named, whatever numbers the text holds.
  if (auto pages = ingest::split_page_blocks(text)) {
    const auto merged =
        ingest::merge_recognised_pages(*pages, {{2, {"recognised", 50, 300, "[]"}}});
    check(merged.recognised.size() <= 1);
    check(merged.text.size() <= text.size() + 64 + 32 * pages->pages.size());
  }
  const auto chunks = ingest::chunk_sections("d", sections);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const auto& chunk = chunks[i];
    check(chunk.position == static_cast<std::int64_t>(i));
    check(chunk.id == "chunk-d-" + std::to_string(i));
    check(!chunk.text.empty());
    check(text::trim(chunk.text).size() == chunk.text.size());
    check(chunk.token_count >= 1);
    if (valid) {
      check(text::is_valid_utf8(chunk.text));
      // A window holds 1600 bytes; a character cut at its start can leave
      // three continuation bytes (three U+FFFD, +6 bytes) and one cut at its
      // end a lone lead byte (one U+FFFD, +2 bytes).
      check(chunk.text.size() <= ingest::kChunkLimit + 8);
    }
  }
  return 0;
}
