// Real documents made by another program: tests/fixtures/extract/sample.md
// converted with pandoc 2.17 (`pandoc sample.md -o sample.docx`, and the same
// for .pptx and .epub).
#include <gtest/gtest.h>

#include "ingest/extract/extract.h"

namespace orvane::ingest {
namespace {

const std::filesystem::path kFixtures =
    std::filesystem::path(ORVANE_SOURCE_DIR) / "tests/fixtures/extract";

constexpr const char* kBody =
    "Light reactions\n\nPlants capture light in the thylakoid membranes. Water is split & oxygen "
    "is released.";
constexpr const char* kCalvin =
    "Calvin cycle\n\nCarbon dioxide is fixed by RuBisCO into three-carbon sugars.\n\nATP and "
    "NADPH drive the cycle\n\nThe cycle runs in the stroma";

TEST(ExtractRealDocuments, ReadsPandocOutputInEveryArchiveFormat) {
  const struct {
    const char* file;
    std::string text;
  } cases[] = {
      {"sample.docx", std::string("Photosynthesis notes\n\n") + kBody + "\n\n" + kCalvin},
      {"sample.pptx", std::string("# Slide 1\n\nPhotosynthesis notes\n\n# Slide 2\n\n") + kBody +
                          "\n\n# Slide 3\n\n" + kCalvin},
      // Every text outside script and style counts, the <title> of each
      // content document included.
      {"sample.epub",
       std::string("Photosynthesis notes\n\nPhotosynthesis notes\n\nch001.xhtml\n\n") + kBody +
           "\n\nch002.xhtml\n\n" + kCalvin},
  };
  for (const auto& c : cases) {
    auto text = extract_document_text(kFixtures / c.file);
    ASSERT_TRUE(text) << c.file << ": " << text.error();
    EXPECT_EQ(*text, c.text) << c.file;
  }
}

}  // namespace
}  // namespace orvane::ingest
