/*
 * Builds a two-entry table from freshly compressed bytes packed back to back into one blob. It
 * then checks lookup, round-trip decompression and the rejection of entries that do not fit.
 */
#include "shell/assets/asset_table.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace orvane::shell {
namespace {

TEST(AssetTable, FindsByAbsolutePathAndDecompresses) {
  const std::string page = "<!doctype html><title>x</title>" + std::string(5000, 'x');
  const std::string script = "console.log(1)";
  auto packed_page = brotli_compress(page);
  auto packed_script = brotli_compress(script);
  ASSERT_TRUE(packed_page && packed_script);
  // The 5000 repeated bytes make the page compressible, so this shows that compression actually
  // took place.
  EXPECT_LT(packed_page->size(), page.size());
  std::vector<std::uint8_t> blob(packed_page->begin(), packed_page->end());
  blob.insert(blob.end(), packed_script->begin(), packed_script->end());
  const std::array<Asset, 2> entries{{
      {"/index.html", 0, packed_page->size(), page.size()},
      {"/assets/a.js", packed_page->size(), packed_script->size(), script.size()},
  }};
  const AssetTable table(entries, blob);

  ASSERT_NE(table.find("/"), nullptr);
  EXPECT_EQ(table.contents(*table.find("/")), page);
  EXPECT_EQ(table.contents(*table.find("/assets/a.js")), script);
  EXPECT_EQ(table.find("/assets/A.js"), nullptr);
  // Dot segments are compared literally, so they do not lead to another asset.
  EXPECT_EQ(table.find("/assets/../index.html"), nullptr);

  // A table entry that does not fit its blob is reported, never read past.
  const Asset broken{"/x", blob.size() - 2, 10, 10};
  // An offset two bytes before the blob's end with 10 compressed bytes fails the bounds check
  // before any decoding.
  EXPECT_FALSE(table.contents(broken));
  const Asset wrong_size{"/y", 0, packed_page->size(), page.size() + 1};
  // The data is valid, but the recorded size is one larger than the real output, so the check
  // after decoding fails.
  EXPECT_FALSE(table.contents(wrong_size));
}

}  // namespace
}  // namespace orvane::shell
