#include "library/artifact_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/read_file.h"
#include "support/library_rows.h"
#include "support/temp_home.h"

namespace orvane::library {
namespace {

using orvane::test_support::LibraryRows;
using orvane::test_support::TempHome;

// The save dialog as the learner would answer it, remembering how it was
// asked.
class AnsweringDialogs final : public platform::FileDialogs {
 public:
  explicit AnsweringDialogs(std::optional<std::filesystem::path> answer)
      : answer_(std::move(answer)) {}
  Result<std::optional<std::filesystem::path>> pick_one(const platform::FileFilter&) override {
    return fail("unexpected open dialog");
  }
  Result<std::vector<std::filesystem::path>> pick_many(const platform::FileFilter&) override {
    return fail("unexpected open dialog");
  }
  Result<std::optional<std::filesystem::path>> save_as(const std::string& default_name) override {
    asked.push_back(default_name);
    return answer_;
  }
  std::vector<std::string> asked;

 private:
  std::optional<std::filesystem::path> answer_;
};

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

class ArtifactExportTest : public ::testing::Test {
 protected:
  std::string read(const std::filesystem::path& file) {
    auto text = platform::read_file(file);
    EXPECT_TRUE(text) << text.error();
    return text ? *text : std::string();
  }
  std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  TempHome home_;
};

TEST_F(ArtifactExportTest, NothingToExportFailsBeforeAnyDialog) {
  LibraryRows(home_.library()).document("d1", "One").document("d2", "Two");
  ASSERT_TRUE(save_artifact(home_.library(), "d2", "note", "Other", "B", {}));
  const auto target = home_.path() / "out.md";
  for (const std::optional<std::string>& document :
       {std::optional<std::string>("d1"), std::optional<std::string>("unknown")}) {
    AnsweringDialogs dialogs(target);
    auto exported = export_artifacts_markdown(home_.library(), document, dialogs);
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error(), "No saved study artifacts to export.");
    EXPECT_TRUE(dialogs.asked.empty());
  }
  ASSERT_TRUE(delete_artifact(home_.library(), list_artifacts(home_.library(), {}, {})->at(0).id));
  AnsweringDialogs dialogs(target);
  EXPECT_EQ(export_artifacts_markdown(home_.library(), std::nullopt, dialogs).error(),
            "No saved study artifacts to export.");
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(ArtifactExportTest, CancelledDialogWritesNothing) {
  ASSERT_TRUE(save_artifact(home_.library(), std::nullopt, "note", "T", "B", {}));
  AnsweringDialogs dialogs(std::nullopt);
  auto exported = export_artifacts_markdown(home_.library(), std::nullopt, dialogs);
  ASSERT_FALSE(exported);
  EXPECT_EQ(exported.error(), "No export file selected");
  EXPECT_EQ(dialogs.asked, (std::vector<std::string>{"orvane-tutor-study-artifacts.md"}));
}

TEST_F(ArtifactExportTest, WritesTheDocumentsArtifactsOverAnEarlierExport) {
  LibraryRows(home_.library()).document("d1", "One").document("d2", "Two");
  ASSERT_TRUE(save_artifact(home_.library(), "d1", "quiz", "T", "B", {"c1", "c2"}));
  ASSERT_TRUE(save_artifact(home_.library(), "d2", "note", "Elsewhere", "E", {}));
  const auto target = home_.write_file("exports/study.md", std::string(100'000, 'x'));

  AnsweringDialogs dialogs(target);
  auto exported = export_artifacts_markdown(home_.library(), "d1", dialogs);
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_EQ(*exported, target);
  EXPECT_EQ(read(target),
            "# Orvane Tutor Study Artifacts\n\n## T (quiz)\n\nB\n\nSources: c1, c2\n");
  EXPECT_EQ(names_in(target.parent_path()), (std::vector<std::string>{"study.md"}));
}

TEST_F(ArtifactExportTest, AFailedWriteIsTheSystemsTextAndLeavesNoFile) {
  ASSERT_TRUE(save_artifact(home_.library(), std::nullopt, "note", "T", "B", {}));
  const auto folder = home_.path() / "removed-folder";
  AnsweringDialogs dialogs(folder / "study.md");
  auto exported = export_artifacts_markdown(home_.library(), std::nullopt, dialogs);
  ASSERT_FALSE(exported);
  EXPECT_EQ(exported.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(ArtifactExportTest, LargeAndOddArtifactsAreExportedUnchanged) {
  std::string body;
  while (body.size() < 4'000'000) body += "<div>$\\frac{a}{b}$</div> & ünï 🎓\n";
  std::vector<std::string> ids;
  std::string sources;
  for (int i = 0; i < 3000; ++i) {
    ids.push_back("chunk-x-" + std::to_string(i));
    sources += (i > 0 ? ", " : "") + ids.back();
  }
  const std::string title = "<h1>**Title**</h1> [x](y)";
  ASSERT_TRUE(
      save_artifact(home_.library(), std::nullopt, "\u00a0Translation\u3000", title, body, ids));
  const auto target = home_.path() / "big.md";
  AnsweringDialogs dialogs(target);
  ASSERT_TRUE(export_artifacts_markdown(home_.library(), std::nullopt, dialogs));
  const std::string expected = "# Orvane Tutor Study Artifacts\n\n## " + title +
                               " (translation)\n\n" + body + "\n\nSources: " + sources + "\n";
  EXPECT_TRUE(read(target) == expected);
}

}  // namespace
}  // namespace orvane::library
