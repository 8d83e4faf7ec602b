// Exporting study artifacts to Markdown through the command: the save dialog
// is asked only when there is something to export, and the chosen file is
// written whole or not at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/table.h"
#include "library/artifacts.h"
#include "platform/file_dialogs.h"
#include "platform/read_file.h"
#include "support/fixed_clock.h"
#include "support/library_rows.h"
#include "support/temp_home.h"

namespace orvane::library {
namespace {

using orvane::test_support::kNow;

using orvane::test_support::LibraryRows;
using orvane::test_support::TempHome;

// The save dialog as the learner would answer it, remembering how it was
// asked.
class AnsweringDialogs final : public platform::FileDialogs {
 public:
  // AnsweringDialogs implements platform::FileDialogs. Each save_as call records the default name
  // it was asked with and returns one fixed answer, where nullopt means cancelled; any open or
  // folder dialog is an error. export_with builds a CommandContext with for_call, dispatches the
  // export command and turns the result into the written path or the error text. The tests seed
  // the library with LibraryRows and save_artifact at kNow. They then check whether the dialog was
  // asked, what the file holds, and which files are left in the folder.
  explicit AnsweringDialogs(std::optional<std::filesystem::path> answer)
      : answer_(std::move(answer)) {}
  // Open and folder dialogs return errors, so an export that asked for one would fail with that
  // text.
  Result<std::optional<std::filesystem::path>> pick_one(const platform::FileFilter&) override {
    return fail("unexpected open dialog");
  }
  Result<std::vector<std::filesystem::path>> pick_many(const platform::FileFilter&) override {
    return fail("unexpected open dialog");
  }
  Result<std::optional<std::filesystem::path>> pick_folder() override {
    return fail("unexpected folder dialog");
  }
  Result<std::optional<std::filesystem::path>> save_as(const std::string& default_name) override {
    // Recording the default name lets tests tell whether the dialog opened at all.
    asked.push_back(default_name);
    return answer_;
  }
  std::vector<std::string> asked;

 private:
  std::optional<std::filesystem::path> answer_;
};

// Runs the export command with dialogs; the written path or the error text.
Result<std::filesystem::path> export_with(AnsweringDialogs& dialogs,
                                          const std::optional<std::string>& document) {
  // Only the dialogs are set; every other context field keeps its default.
  commands::CommandContext context = commands::for_call({.dialogs = &dialogs});
  nlohmann::json args = nlohmann::json::object();
  if (document) args["documentId"] = *document;
  // The outcome is nested: empty when the name is not a command, an inner error when the command
  // failed, and on success a JSON string holding the path.
  auto outcome = commands::dispatch(context, "export_local_study_artifacts_markdown", args);
  if (!outcome) return fail("not a command");
  if (!*outcome) return fail(outcome->error());
  return std::filesystem::path((*outcome)->json.get<std::string>());
}

class ArtifactExportTest : public ::testing::Test {
 protected:
  std::string read(const std::filesystem::path& file) {
    auto text = platform::read_file(file);
    // A read failure is reported with read_file's text. The empty string returned then fails the
    // caller's comparison.
    EXPECT_TRUE(text) << text.error();
    return text ? *text : std::string();
  }
  std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    // Sorting keeps the comparison independent of directory iteration order.
    std::sort(names.begin(), names.end());
    return names;
  }
  TempHome home_;
};

TEST_F(ArtifactExportTest, NothingToExportFailsBeforeAnyDialog) {
  // d2 has one artifact and d1 has none.
  LibraryRows(home_.library()).document("d1", "One").document("d2", "Two");
  ASSERT_TRUE(save_artifact(home_.library(), "d2", "note", "Other", "B", {}, kNow));
  const auto target = home_.path() / "out.md";
  // A known document without artifacts and an unknown id fail the same way.
  for (const std::optional<std::string>& document :
       {std::optional<std::string>("d1"), std::optional<std::string>("unknown")}) {
    AnsweringDialogs dialogs(target);
    auto exported = export_with(dialogs, document);
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error(), "No saved study artifacts to export.");
    EXPECT_TRUE(dialogs.asked.empty());
  }
  // list_artifacts with empty filters returns the single artifact. Deleting it leaves the library
  // empty, so an unfiltered export fails too.
  ASSERT_TRUE(delete_artifact(home_.library(), list_artifacts(home_.library(), {}, {})->at(0).id));
  AnsweringDialogs dialogs(target);
  EXPECT_EQ(export_with(dialogs, std::nullopt).error(), "No saved study artifacts to export.");
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(ArtifactExportTest, CancelledDialogWritesNothing) {
  ASSERT_TRUE(save_artifact(home_.library(), std::nullopt, "note", "T", "B", {}, kNow));
  // A nullopt answer is a cancelled dialog.
  AnsweringDialogs dialogs(std::nullopt);
  auto exported = export_with(dialogs, std::nullopt);
  ASSERT_FALSE(exported);
  EXPECT_EQ(exported.error(), "No export file selected");
  // The dialog was asked once, with the default file name.
  EXPECT_EQ(dialogs.asked, (std::vector<std::string>{"orvane-tutor-study-artifacts.md"}));
}

TEST_F(ArtifactExportTest, WritesTheDocumentsArtifactsOverAnEarlierExport) {
  LibraryRows(home_.library()).document("d1", "One").document("d2", "Two");
  ASSERT_TRUE(save_artifact(home_.library(), "d1", "quiz", "T", "B", {"c1", "c2"}, kNow));
  ASSERT_TRUE(save_artifact(home_.library(), "d2", "note", "Elsewhere", "E", {}, kNow));
  // A 100,000-byte file already sits at the target. The shorter export must replace it whole and
  // leave none of its old tail.
  const auto target = home_.write_file("exports/study.md", std::string(100'000, 'x'));

  AnsweringDialogs dialogs(target);
  auto exported = export_with(dialogs, "d1");
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_EQ(*exported, target);
  // d2's artifact is left out, and the old contents are gone.
  EXPECT_EQ(read(target),
            "# Orvane Tutor Study Artifacts\n\n## T (quiz)\n\nB\n\nSources: c1, c2\n");
  // Only study.md remains, so no temporary or backup file is left beside it.
  EXPECT_EQ(names_in(target.parent_path()), (std::vector<std::string>{"study.md"}));
}

TEST_F(ArtifactExportTest, AFailedWriteIsTheSystemsTextAndLeavesNoFile) {
  ASSERT_TRUE(save_artifact(home_.library(), std::nullopt, "note", "T", "B", {}, kNow));
  const auto folder = home_.path() / "removed-folder";
  // The folder is never created, so the write fails.
  AnsweringDialogs dialogs(folder / "study.md");
  auto exported = export_with(dialogs, std::nullopt);
  ASSERT_FALSE(exported);
  // The operating system's error text is passed through unchanged.
  EXPECT_EQ(exported.error(), "No such file or directory (os error 2)");
  // The export does not create missing parent folders.
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(ArtifactExportTest, LargeAndOddArtifactsAreExportedUnchanged) {
  std::string body;
  while (body.size() < 4'000'000) body += "<div>$\\frac{a}{b}$</div> & ünï 🎓\n";
  std::vector<std::string> ids;
  std::string sources;
  // 3000 ids, joined with ", " into the Sources line the export should end with.
  for (int i = 0; i < 3000; ++i) {
    ids.push_back("chunk-x-" + std::to_string(i));
    sources += (i > 0 ? ", " : "") + ids.back();
  }
  const std::string title = "<h1>**Title**</h1> [x](y)";
  // The no-break and ideographic spaces around the kind are trimmed, and it is lower-cased to
  // "translation" in the heading.
  ASSERT_TRUE(save_artifact(home_.library(), std::nullopt, "\u00a0Translation\u3000", title, body,
                            ids, kNow));
  const auto target = home_.path() / "big.md";
  AnsweringDialogs dialogs(target);
  ASSERT_TRUE(export_with(dialogs, std::nullopt));
  const std::string expected = "# Orvane Tutor Study Artifacts\n\n## " + title +
                               " (translation)\n\n" + body + "\n\nSources: " + sources + "\n";
  // Comparing with == inside EXPECT_TRUE keeps megabytes out of the failure message.
  EXPECT_TRUE(read(target) == expected);
}

}  // namespace
}  // namespace orvane::library
