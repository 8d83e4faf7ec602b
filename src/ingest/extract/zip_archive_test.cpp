/*
 * Tests ZipArchive on hostile and damaged input: entries that inflate past the limit whether or
 * not their headers admit it, archives cut short at several lengths, and an EPUB of thousands of
 * entries read in full through extract_document_text.
 */
#include "ingest/extract/zip_archive.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "ingest/extract/extract.h"
#include "support/temp_home.h"
#include "support/zip_builder.h"

namespace orvane::ingest {
namespace {

const std::filesystem::path kFixtures =
    std::filesystem::path(ORVANE_SOURCE_DIR) / "tests/fixtures/extract";

// zip-bomb-declared.docx: 512 MiB + 1 byte of zeros, bzip2-compressed to 534
// bytes. zip-bomb-lying.docx: 1 MiB of zeros whose headers claim 1 KiB.
TEST(ZipArchive, RefusesEntriesThatDecompressPastTheLimit) {
  // The declared size is one byte over the default kMaxEntryBytes, so the read fails before
  // anything is decompressed.
  EXPECT_EQ(extract_document_text(kFixtures / "zip-bomb-declared.docx").error(),
            "The archive entry word/document.xml is larger than 512 MiB when decompressed.");

  auto lying = ZipArchive::open(kFixtures / "zip-bomb-lying.docx");
  ASSERT_TRUE(lying) << lying.error();
  // A lower limit of 512 KiB, shown as 524288 bytes, catches while reading the 1 MiB that the
  // headers call 1 KiB.
  EXPECT_EQ(lying->read_text("word/document.xml", 512 << 10).error(),
            "The archive entry word/document.xml is larger than 524288 bytes when decompressed.");
}

TEST(ZipArchive, FailsCleanlyOnTruncatedArchives) {
  test_support::TempHome home;
  const auto whole = home.path() / "whole.docx";
  test_support::write_zip(whole,
                          {{"word/document.xml",
                            test_support::docx_document("<w:p><w:r><w:t>text</w:t></w:r></w:p>")}});
  const std::string bytes = [&] {
    std::ifstream in(whole, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  // Cuts the file to nothing, to ten bytes, to half its length and to one byte short; each cut
  // must make extraction fail.
  for (std::size_t keep : {std::size_t{0}, std::size_t{10}, bytes.size() / 2, bytes.size() - 1}) {
    const auto cut = home.write_file("cut.docx", bytes.substr(0, keep));
    EXPECT_FALSE(extract_document_text(cut)) << keep;
  }
}

TEST(ZipArchive, ReadsArchivesWithThousandsOfEntries) {
  test_support::TempHome home;
  test_support::ZipEntries entries{{"content.opf", "<package/>"}};
  for (int i = 0; i < 5000; ++i) {
    // Numbering from 100000 gives every name six digits, so name order and chapter order agree.
    entries.push_back({"OEBPS/c" + std::to_string(100000 + i) + ".xhtml",
                       "<html><body><p>chapter " + std::to_string(i) + "</p></body></html>"});
  }
  const auto path = home.path() / "many.epub";
  test_support::write_zip(path, entries);
  auto text = extract_document_text(path);
  ASSERT_TRUE(text) << text.error();
  EXPECT_TRUE(text->starts_with("chapter 0\n\nchapter 1\n\n"));
  EXPECT_TRUE(text->ends_with("chapter 4999"));
}

}  // namespace
}  // namespace orvane::ingest
