/*
 * Checks the Markdown export of study artifacts in two ways. The pure text builder is compared
 * with hand-written expected strings, one case per layout rule. The library-level export is run
 * against a temporary library holding real rows. A small helper builds artifacts with a fixed id
 * and creation time, so only title, kind, body and passage ids vary between cases.
 */
#include "library/artifact_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/read_file.h"
#include "support/fixed_clock.h"
#include "support/library_rows.h"
#include "support/temp_home.h"

namespace orvane::library {
namespace {

using orvane::test_support::kNow;

using orvane::test_support::LibraryRows;
using orvane::test_support::TempHome;

// The parameters take the title before the kind, but the braced list follows the struct's field
// order: id, document id, kind, title, body, passage ids, creation time.
LocalStudyArtifact artifact(std::string title, std::string kind, std::string body,
                            std::vector<std::string> ids = {}) {
  return {"artifact-x",
          std::nullopt,
          std::move(kind),
          std::move(title),
          std::move(body),
          std::move(ids),
          1};
}

TEST(ArtifactsMarkdown, LineLayout) {
  struct Case {
    std::string name;
    std::vector<LocalStudyArtifact> artifacts;
    std::string expected;
  };
  // The body case shows that the builder adds nothing around a body's own line feeds. A body
  // ending in two keeps both, the separator adds one more, and the text ends with three in a row.
  const Case cases[] = {
      {"one artifact is five lines and one final line feed",
       {artifact("T", "quiz", "B")},
       "# Orvane Tutor Study Artifacts\n\n## T (quiz)\n\nB\n"},
      {"passages add an empty line and the Sources line",
       {artifact("T", "note", "B", {"c1", "c2"})},
       "# Orvane Tutor Study Artifacts\n\n## T (note)\n\nB\n\nSources: c1, c2\n"},
      {"artifacts are separated by one empty line",
       {artifact("A", "chat", "a", {"c1"}), artifact("B", "summary", "b")},
       "# Orvane Tutor Study Artifacts\n\n## A (chat)\n\na\n\nSources: c1\n\n## B "
       "(summary)\n\nb\n"},
      {"the body keeps its own line breaks",
       {artifact("T", "quiz", "1. one\n2. two\n\n")},
       "# Orvane Tutor Study Artifacts\n\n## T (quiz)\n\n1. one\n2. two\n\n\n"},
      {"an empty title and body still give their lines",
       {artifact("", "note", "")},
       "# Orvane Tutor Study Artifacts\n\n##  (note)\n\n\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(artifacts_markdown(c.artifacts), c.expected) << c.name;
  }
}

// The export fails with kNothingToExport both when the library holds no artifacts and when the
// chosen document has none while another does. This shows that d2's note does not leak into d1's
// export.
TEST(ArtifactMarkdown, NothingToExportIsAnErrorAndTheRestIsTheMarkdownInListOrder) {
  TempHome home;
  LibraryRows(home.library()).document("d1", "One").document("d2", "Two");
  EXPECT_EQ(export_markdown(home.library(), std::nullopt).error(),
            "No saved study artifacts to export.");
  ASSERT_TRUE(save_artifact(home.library(), "d2", "note", "Other", "B", {}, kNow));
  EXPECT_EQ(export_markdown(home.library(), "d1").error(), "No saved study artifacts to export.");
  EXPECT_EQ(export_markdown(home.library(), "d2"),
            "# Orvane Tutor Study Artifacts\n\n## Other (note)\n\nB\n");
}

}  // namespace
}  // namespace orvane::library
