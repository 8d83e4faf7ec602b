// Folder import through the command table, with the job runner the
// transports own, against a real library and real folders: what is found,
// what is skipped, what fails and why, and that one bad file never stops
// the rest.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "commands/table.h"
#include "ingest/folder_walk.h"
#include "jobs/folder_import_job.h"
#include "jobs/job_runner.h"
#include "jobs/ocr_job.h"
#include "library/database.h"
#include "platform/scripted_dialogs.h"
#include "support/temp_home.h"
#include "support/zip_builder.h"

namespace orvane::test_support {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The whole text is compared, including the trailing "(os error 2)".
const std::string kNotFound = "No such file or directory (os error 2)";

// Keeps every job's latest state as pushed.
class LatestJobs final : public platform::EventSink {
 public:
  // Each pushed payload is parsed once. Its message is appended in arrival order, and it replaces
  // that job's latest state by id. The lock is needed because the runner may call emit from its
  // own threads while the test reads.
  void emit(std::string_view, std::string payload) override {
    auto json = Json::parse(payload);
    const std::string id = json["id"].get<std::string>();
    std::lock_guard lock(mutex_);
    messages.push_back(json["message"].get<std::string>());
    latest[id] = std::move(json);
  }
  // operator[] inserts a null entry for an id never pushed, so an unknown id reads as null instead
  // of throwing.
  Json of(const std::string& id) {
    std::lock_guard lock(mutex_);
    return latest[id];
  }
  // The fields are public. The test reads messages directly only after wait_idle, when no more
  // events arrive.
  std::mutex mutex_;
  std::map<std::string, Json> latest;
  std::vector<std::string> messages;
};

// Mirrors a job summary. The defaulted == compares all three fields, so failures must also match
// in order.
struct Outcome {
  std::uint32_t imported = 0;
  std::uint32_t skipped = 0;
  std::vector<std::pair<std::string, std::string>> failed;  // file, reason
  bool operator==(const Outcome&) const = default;
};

// gtest calls this to print an Outcome readably in failure messages.
void PrintTo(const Outcome& o, std::ostream* out) {
  *out << "imported " << o.imported << ", skipped " << o.skipped << ", failed {";
  for (const auto& [file, reason] : o.failed) *out << " " << file << ": " << reason << ";";
  *out << " }";
}

class FolderImport : public ::testing::Test {
 protected:
  fs::path folder(const std::string& name) {
    const fs::path path = home_.path() / name;
    fs::create_directories(path);
    return path;
  }

  // Creates missing parent folders first, and writes in binary mode so the bytes land exactly as
  // given.
  static void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // Starts the import of picked with the runner; its first answer.
  Result<Json> start(const fs::path& picked) {
    // The scripted dialog answers the folder pick with picked, and the runner is passed as the
    // context's job runner.
    platform::ScriptedDialogs dialogs({picked}, std::nullopt);
    commands::CommandContext context = commands::for_call({.dialogs = &dialogs, .jobs = &runner_});
    auto outcome = commands::dispatch(context, "import_local_folder", nlohmann::json::object());
    // An outer failure means the command name was not found. An inner failure is the command's own
    // error, such as a bad folder. Success is the job's first reply.
    if (!outcome) return fail("not a command");
    if (!*outcome) return fail(outcome->error());
    return (*outcome)->to_json();
  }

  // The job's last pushed state once every job is done.
  Json finished(const Json& started) {
    // The last pushed state is final only once the runner is idle.
    runner_.wait_idle();
    return events_.of(started["id"].get<std::string>());
  }

  static Outcome outcome_of(const Json& job) {
    Outcome outcome;
    const Json& summary = job["summary"];
    // A job without an object summary yields zero counts and no failures.
    if (!summary.is_object()) return outcome;
    outcome.imported = summary["imported"].get<std::uint32_t>();
    outcome.skipped = summary["skipped"].get<std::uint32_t>();
    for (const auto& failure : summary["failed"]) {
      outcome.failed.emplace_back(failure["file"].get<std::string>(),
                                  failure["reason"].get<std::string>());
    }
    return outcome;
  }

  // Imports picked to its end; the job's last state.
  Json import(const fs::path& picked) {
    auto started = start(picked);
    EXPECT_TRUE(started) << started.error();
    if (!started) return Json();
    // The command answers with a queued job before doing any work; the import happens on the
    // runner.
    EXPECT_EQ((*started)["state"], "queued");
    EXPECT_EQ((*started)["kind"], "folder_import");
    return finished(*started);
  }

  library::Database db() {
    auto opened = library::open_library_database(home_.library());
    EXPECT_TRUE(opened) << opened.error();
    return std::move(*opened);
  }

  // Path → passage text of every document, each passage on its own line.
  std::map<std::string, std::string> library_text() {
    auto database = db();
    // The LEFT JOIN keeps documents without chunks, with '' as their text. Passages come from a
    // subquery ordered by position and are joined with char(10), a newline.
    auto stmt = database.prepare(
        "SELECT d.path, COALESCE(group_concat(c.text, char(10)), '') FROM local_documents d "
        "LEFT JOIN (SELECT * FROM local_chunks ORDER BY position) c ON c.document_id = d.id "
        "GROUP BY d.id");
    EXPECT_TRUE(stmt) << stmt.error();
    std::map<std::string, std::string> texts;
    while (true) {
      auto row = stmt->step();
      EXPECT_TRUE(row) << row.error();
      // A step error or the end of the rows stops the loop.
      if (!row || !*row) break;
      texts[stmt->text(0)] = stmt->text(1);
    }
    return texts;
  }

  TempHome home_;
  LatestJobs events_;
  // Members are destroyed in reverse order, so runner_ goes before events_ and home_. The sink and
  // the library folder therefore outlive every job.
  jobs::JobRunner runner_{jobs::all_job_kinds(), &events_, 2};
};

// Each case builds a folder below `root`, imports it once, and states the
// summary and the documents that end in the library (path below root →
// their text).
TEST_F(FolderImport, SummariesOfFoldersGoodAndBad) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& root)> build;
    Outcome expected;
    std::map<std::string, std::string> documents;
    bool needs_non_root = false;
  };
  // not_utf8 ends in the single byte 0xE9, which is not valid UTF-8. fffd is the same name with
  // U+FFFD's UTF-8 bytes, which is how such names appear in failures.
  const std::string not_utf8 = "caf\xE9";
  const std::string fffd = "caf\xEF\xBF\xBD";
  const Case cases[] = {
      {"empty folder", [](const fs::path&) {}, {}, {}},
      {"no supported file",
       [](const fs::path& root) {
         // None of png, a file with no extension, or csv is supported. They are neither imported
         // nor failed, so the summary stays all zeros.
         write(root / "photo.png", "png");
         write(root / "notes", "no extension");
         write(root / "sub" / "data.csv", "1,2");
       },
       {},
       {}},
      {"every format in sub-folders, hidden folders skipped",
       [](const fs::path& root) {
         // Files at three depths are imported, the .docx being built as a zip. Everything below
         // the .git and .cache folders is left out entirely: not counted, skipped or failed.
         write(root / "a.txt", "alpha text");
         write(root / "week 1" / "b.md", "# Bee\n\nbeta text");
         fs::create_directories(root / "week 1" / "deep");
         write_zip(root / "week 1" / "deep" / "c.docx",
                   {{"word/document.xml", docx_document("<w:p><w:r><w:t>gamma text</w:t></w:r>"
                                                        "</w:p>")}});
         write(root / ".git" / "d.txt", "hidden");
         write(root / "week 1" / ".cache" / "e.md", "hidden");
       },
       {3, 0, {}},
       {{"a.txt", "alpha text"},
        {"week 1/b.md", "# Bee\n\nbeta text"},
        {"week 1/deep/c.docx", "gamma text"}}},
      {"bad files fail alone, with their reasons",
       [](const fs::path& root) {
         // blank.md and broken.docx each fail with a reason. good.txt and z.txt around them are
         // still imported.
         write(root / "good.txt", "kept");
         write(root / "blank.md", " \n ");
         write(root / "broken.docx", "not a zip");
         write(root / "z.txt", "also kept");
       },
       {2, 0, {{"blank.md", "No readable MD text content found."}, {"broken.docx", "__any__"}}},
       {{"good.txt", "kept"}, {"z.txt", "also kept"}}},
      {"names that are not UTF-8",
       [&](const fs::path& root) {
         // A non-UTF-8 file name fails on its own. A file inside a non-UTF-8 folder is reported as
         // its own failure, with the folder part shown through fffd.
         write(root / (not_utf8 + ".txt"), "latin-1 name");
         write(root / not_utf8 / "inside.txt", "in a latin-1 folder");
         write(root / "fine.txt", "fine");
       },
       {1, 0, {{fffd + ".txt", "__any__"}, {fffd + "/inside.txt", "__any__"}}},
       {{"fine.txt", "fine"}}},
      {"symbolic links: loops walked once, nothing outside followed",
       [&](const fs::path& root) {
         // a/loop and again lead back into the tree, and same.txt is the same file again. Each is
         // walked once, so one.txt is imported once. Links to outside, and the dangling link, are
         // neither imported nor reported as failures.
         write(root / "a" / "one.txt", "one");
         fs::create_directory_symlink("..", root / "a" / "loop");
         fs::create_directory_symlink(root / "a", root / "again");
         fs::create_symlink(root / "a" / "one.txt", root / "same.txt");
         write(home_.path() / "outside" / "secret.txt", "outside");
         fs::create_directory_symlink(home_.path() / "outside", root / "out");
         fs::create_symlink(home_.path() / "outside" / "secret.txt", root / "secret.txt");
         fs::create_symlink(root / "missing.txt", root / "dangling.txt");
       },
       {1, 0, {}},
       {{"a/one.txt", "one"}}},
      {"a sub-folder that cannot be read",
       [](const fs::path& root) {
         write(root / "open.txt", "readable");
         write(root / "locked" / "hidden.txt", "unreadable");
         // With no permissions, locked is reported by its folder name with error 13, and open.txt
         // is still imported.
         fs::permissions(root / "locked", fs::perms::none);
       },
       {1, 0, {{"locked", "This folder could not be read: Permission denied (os error 13)"}}},
       {{"open.txt", "readable"}},
       true},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // root can read a folder with no permissions, so the locked case would not fail there.
    if (c.needs_non_root && geteuid() == 0) {
      std::cout << "skipped \"" << c.name << "\": root reads any folder\n";
      continue;
    }
    // Every case gets its own folder under one shared library; index only advances for cases that
    // run.
    const fs::path root = folder("case" + std::to_string(index++));
    c.build(root);
    const Json job = import(root);
    EXPECT_EQ(job["state"], "done") << job.dump();
    Outcome got = outcome_of(job);
    // A reader's own wording is not this test's business; that it says
    // something is.
    for (std::size_t i = 0; i < got.failed.size() && i < c.expected.failed.size(); ++i) {
      // Only a non-empty reason is turned into "__any__", so an empty reason still fails the
      // comparison.
      if (c.expected.failed[i].second == "__any__" && !got.failed[i].second.empty()) {
        got.failed[i].second = "__any__";
      }
    }
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(job["summary"]["folder"], root.string());
    std::map<std::string, std::string> expected;
    for (const auto& [relative, text] : c.documents) expected[(root / relative).string()] = text;
    auto texts = library_text();
    // The library is shared by all cases, so rows from earlier cases' folders are filtered out by
    // path prefix.
    std::erase_if(texts, [&](const auto& row) { return !row.first.starts_with(root.string()); });
    EXPECT_EQ(texts, expected);
    // Restores owner access so the locked folder can be entered again after the case.
    if (fs::exists(root / "locked")) fs::permissions(root / "locked", fs::perms::owner_all);
  }
}

TEST_F(FolderImport, AnswersAtOnceReportsProgressByNameAndSkipsWhatIsThere) {
  const fs::path root = folder("course");
  write(root / "Lecture 01.txt", "first lecture");
  write(root / "Lecture 02.txt", "second lecture");
  write(root / "Lecture 03.txt", "third lecture");
  Json job = import(root);
  EXPECT_EQ(outcome_of(job), (Outcome{3, 0, {}}));
  EXPECT_EQ(job["message"], "Imported 3, skipped 0 (already in the library), failed 0.");
  // Every unit's progress names a file of the folder.
  for (const std::string& message : events_.messages) {
    // Apart from the final summary, every message has the form "Importing N of 3: Lecture 0…".
    if (message.starts_with("Imported")) continue;
    EXPECT_TRUE(message.starts_with("Importing ")) << message;
    EXPECT_NE(message.find(" of 3: Lecture 0"), std::string::npos) << message;
  }

  // Unchanged files are skipped; a changed one (its size or time) is read again.
  write(root / "Lecture 02.txt", "second lecture, revised");
  // Lecture 02 changed size and 04 is new, so 2 are imported and 2 skipped. There are still 4
  // documents, so the re-read replaced 02's text instead of adding a second document.
  write(root / "Lecture 04.txt", "fourth lecture");
  job = import(root);
  EXPECT_EQ(outcome_of(job), (Outcome{2, 2, {}}));
  const auto texts = library_text();
  EXPECT_EQ(texts.at((root / "Lecture 02.txt").string()), "second lecture, revised");
  EXPECT_EQ(texts.size(), 4U);

  // A same-size change is told by its modification time.
  write(root / "Lecture 01.txt", "FIRST lecture");
  // "FIRST lecture" and "first lecture" are both 13 bytes long. Moving the time 5 s later makes
  // the change visible even if both writes fell in the same timestamp, giving 1 imported and 3
  // skipped.
  const auto later = fs::last_write_time(root / "Lecture 01.txt") + std::chrono::seconds(5);
  fs::last_write_time(root / "Lecture 01.txt", later);
  job = import(root);
  EXPECT_EQ(outcome_of(job), (Outcome{1, 3, {}}));
  EXPECT_EQ(library_text().at((root / "Lecture 01.txt").string()), "FIRST lecture");
}

// A missing path fails with the OS error and a plain file with "it is not a folder", both before
// any job starts.
TEST_F(FolderImport, TheFolderItselfMustBeAReadableFolder) {
  const fs::path file = home_.write_file("plain.txt", "x");
  struct Case {
    fs::path picked;
    std::string error;
  };
  const Case cases[] = {
      {home_.path() / "nowhere",
       "Unable to add the folder " + (home_.path() / "nowhere").string() + ": " + kNotFound},
      {file, "Unable to add the folder " + file.string() + ": it is not a folder."},
  };
  for (const Case& c : cases) {
    auto started = start(c.picked);
    ASSERT_FALSE(started) << c.picked;
    EXPECT_EQ(started.error(), c.error);
  }
  platform::ScriptedDialogs none({}, std::nullopt);
  commands::CommandContext context = commands::for_call({.dialogs = &none, .jobs = &runner_});
  auto cancelled = commands::dispatch(context, "import_local_folder", nlohmann::json::object());
  // The command exists (outer success), but an empty dialog answer fails it with the
  // kDialogCancelled code.
  ASSERT_TRUE(cancelled && !*cancelled);
  EXPECT_EQ((*cancelled).error(), "No folder selected");
  EXPECT_EQ((*cancelled).error().code, errc::kDialogCancelled);
}

// Listed, then gone before its turn: that file fails, the others go on.
TEST_F(FolderImport, AFileThatVanishesMidImportFailsAlone) {
  const fs::path root = folder("vanishing");
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) write(root / name, name);
  // The listing is taken before b.txt is removed, and the job is launched directly from that
  // listing. So b.txt is queued but missing when its turn comes.
  auto listing = ingest::list_folder_documents(root);
  ASSERT_TRUE(listing) << listing.error();
  fs::remove(root / "b.txt");
  auto job = runner_.launch(home_.library(),
                            jobs::make_folder_import_job(root, std::move(*listing), {}), 3);
  ASSERT_TRUE(job) << job.error();
  const Json done = finished(to_json(*job));
  EXPECT_EQ(outcome_of(done),
            (Outcome{2, 0, {{"b.txt", "The file could not be read: " + kNotFound}}}));
  EXPECT_EQ(library_text().size(), 2U);
}

// Two imports at once, the second over a part of the first: every file ends
// in the library once, and each was counted by one of them.
TEST_F(FolderImport, TwoImportsAtOnce) {
  // Forty books are split 20 into even/ and 20 into odd/. The second import runs over odd/ while
  // the first covers the whole shelf.
  const fs::path root = folder("shelf");
  for (int i = 0; i < 40; ++i) {
    write(root / (i % 2 ? "odd" : "even") / ("book " + std::to_string(i) + ".md"),
          "# Book " + std::to_string(i) + "\n\ntext of book " + std::to_string(i));
  }
  auto first = start(root);
  auto second = start(root / "odd");
  ASSERT_TRUE(first && second);
  EXPECT_NE((*first)["id"], (*second)["id"]);
  const Outcome a = outcome_of(finished(*first));
  const Outcome b = outcome_of(finished(*second));
  EXPECT_TRUE(a.failed.empty() && b.failed.empty());
  // Each job counts each of its files once, as either imported or skipped. Exactly 40 documents
  // remain, so no file was stored twice.
  EXPECT_EQ(a.imported + a.skipped, 40U);
  EXPECT_EQ(b.imported + b.skipped, 20U);
  const auto texts = library_text();
  ASSERT_EQ(texts.size(), 40U);
  for (int i = 0; i < 40; ++i) {
    const fs::path path = root / (i % 2 ? "odd" : "even") / ("book " + std::to_string(i) + ".md");
    EXPECT_EQ(texts.at(path.string()),
              "# Book " + std::to_string(i) + "\n\ntext of book " + std::to_string(i));
  }
}

// A cancel stops the import: units not started are dropped, and what was
// stored before it stays, as the summary says.
TEST_F(FolderImport, CancelStopsCleanly) {
  const fs::path root = folder("many");
  // 300 files leave work still queued when the cancel arrives.
  for (int i = 0; i < 300; ++i) write(root / ("n" + std::to_string(i) + ".txt"), "note");
  auto started = start(root);
  ASSERT_TRUE(started) << started.error();
  auto cancelled = runner_.cancel(home_.library(), (*started)["id"].get<std::string>());
  ASSERT_TRUE(cancelled && *cancelled);
  const Json job = finished(*started);
  EXPECT_EQ(job["state"], "cancelled");
  const Outcome outcome = outcome_of(job);
  EXPECT_LT(outcome.imported, 300U);
  // The library holds exactly as many documents as the summary reports imported.
  EXPECT_EQ(library_text().size(), outcome.imported);
  EXPECT_TRUE(job["message"].get<std::string>().starts_with("Import cancelled. Imported "));
}

TEST_F(FolderImport, TenThousandFiles) {
  const fs::path root = folder("archive");
  for (int i = 0; i < 10'000; ++i) {
    // i / 500 puts 500 files in each of the folders "part 0" to "part 19". The second import must
    // skip all 10,000.
    write(root / ("part " + std::to_string(i / 500)) / ("f" + std::to_string(i) + ".txt"),
          "file " + std::to_string(i));
  }
  Json job = import(root);
  EXPECT_EQ(outcome_of(job), (Outcome{10'000, 0, {}}));
  job = import(root);
  EXPECT_EQ(outcome_of(job), (Outcome{0, 10'000, {}}));
  EXPECT_EQ(library_text().size(), 10'000U);
}

}  // namespace
}  // namespace orvane::test_support
