// The five study-artifact commands through the CLI, against a real library.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/read_file.h"
#include "support/temp_home.h"

namespace orvane::test_support {
namespace {

using Json = nlohmann::ordered_json;

// The five study-artifact commands run through run_cli against a real library in a per-test
// TempHome. ok expects exit 0 and parses stdout as ordered_json, so tests can check key order.
// error expects exit 1 with empty stdout and returns stderr. add_document writes a small Markdown
// file, opens it with --pick and returns its library id, giving artifacts a real document to point
// at. The tests walk save, list, update, export and delete, then check the error texts, then send
// several megabytes through standard input and back out.
class ArtifactCommands : public ::testing::Test {
 protected:
  // stdin_text feeds the CLI's standard input, used together with a "-" argument. A failed run
  // returns a null Json rather than parsing error output.
  Json ok(const std::vector<std::string>& args, const std::string& stdin_text = "") {
    auto run = run_cli(args, stdin_text);
    EXPECT_EQ(run.exit_code, 0) << args.at(1) << ": " << run.err;
    return run.exit_code == 0 ? Json::parse(run.out) : Json();
  }
  std::string error(const std::vector<std::string>& args) {
    auto run = run_cli(args);
    // On the wrong exit code the message shows stdout, because stderr is what gets returned.
    EXPECT_EQ(run.exit_code, 1) << args.at(1) << ": " << run.out;
    EXPECT_TRUE(run.out.empty());
    return run.err;
  }
  std::string add_document(const std::string& name) {
    const auto file = home_.write_file(name, "# Heading\n\nSome text.\n");
    // No JSON argument is given: --pick follows the command name directly.
    return ok({"call", "open_local_document", "--pick", file.string()})["library_record"]["id"];
  }
  TempHome home_;
};

TEST_F(ArtifactCommands, SaveListUpdateDeleteAndExport) {
  const std::string doc = add_document("notes.md");
  const Json saved = ok({"call", "save_local_study_artifact",
                         Json{{"documentId", doc},
                              {"kind", " Summary "},
                              {"title", "  Chapter 1 "},
                              {"body", "Line 1\nLine 2"},
                              {"sourceChunkIds", {"c1", "c2"}}}
                             .dump()});
  // Keys in the record's field order.
  std::vector<std::string> keys;
  // ordered_json keeps the keys in the order the CLI printed them.
  for (const auto& [key, value] : saved.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "document_id", "kind", "title", "body",
                                            "source_chunk_ids", "created_at"}));
  EXPECT_EQ(saved["document_id"], doc);
  // The kind is trimmed and lower-cased, and the title is trimmed.
  EXPECT_EQ(saved["kind"], "summary");
  EXPECT_EQ(saved["title"], "Chapter 1");
  EXPECT_EQ(saved["source_chunk_ids"], Json({"c1", "c2"}));

  const Json loose = ok({"call", "save_local_study_artifact",
                         R"({"kind":"essay","title":"","body":"B","sourceChunkIds":[]})"});
  // Without a documentId the record's document_id is null.
  EXPECT_EQ(loose["document_id"], nullptr);
  // An unknown kind such as "essay" falls back to "note".
  EXPECT_EQ(loose["kind"], "note");
  // An empty title becomes the kind, a space and created_at. For example, created_at 42 gives
  // "note 42".
  EXPECT_EQ(loose["title"], "note " + std::to_string(loose["created_at"].get<std::int64_t>()));

  EXPECT_EQ(ok({"call", "list_local_study_artifacts"}).size(), 2u);
  // The documentId filter returns only that document's artifact, identical to the save reply.
  EXPECT_EQ(ok({"call", "list_local_study_artifacts", Json{{"documentId", doc}}.dump()}),
            Json::array({saved}));
  // The kind filter is normalised like a saved kind, so "essay" selects the stored "note"
  // artifact.
  EXPECT_EQ(ok({"call", "list_local_study_artifacts", R"({"kind":"essay"})"}),
            Json::array({loose}));

  // The update normalises kind and title as save does. It passes no sourceChunkIds, and the
  // existing ids are kept.
  const Json updated =
      ok({"call", "update_local_study_artifact",
          Json{{"artifactId", saved["id"]}, {"kind", "QUIZ"}, {"title", " Quiz 1 "}, {"body", "Q?"}}
              .dump()});
  EXPECT_EQ(updated["kind"], "quiz");
  EXPECT_EQ(updated["title"], "Quiz 1");
  EXPECT_EQ(updated["body"], "Q?");
  EXPECT_EQ(updated["source_chunk_ids"], Json({"c1", "c2"}));

  const auto target = home_.path() / "export.md";
  // --save-as answers the save dialog. The reply is the path that was written.
  EXPECT_EQ(ok({"call", "export_local_study_artifacts_markdown", Json{{"documentId", doc}}.dump(),
                "--save-as", target.string()}),
            target.string());
  // Only the document's updated artifact is exported: a heading, "## title (kind)", the body, then
  // the source ids joined with ", ".
  EXPECT_EQ(platform::read_file(target).value(),
            "# Orvane Tutor Study Artifacts\n\n## Quiz 1 (quiz)\n\nQ?\n\nSources: c1, c2\n");

  // Delete replies with the id it was given.
  EXPECT_EQ(ok({"call", "delete_local_study_artifact", Json{{"artifactId", saved["id"]}}.dump()}),
            saved["id"]);
  EXPECT_EQ(ok({"call", "list_local_study_artifacts"}), Json::array({loose}));
}

TEST_F(ArtifactCommands, Failures) {
  const std::string doc = add_document("a.md");
  const auto target = home_.path() / "export.md";
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  // Database errors surface with their own text: a foreign-key failure for an unknown document,
  // and no rows for an unknown artifact. An export with nothing saved is refused.
  const Case cases[] = {
      {{"call", "save_local_study_artifact",
        R"({"documentId":"local-missing","kind":"note","title":"T","body":"B","sourceChunkIds":[]})"},
       "FOREIGN KEY constraint failed\n"},
      {{"call", "update_local_study_artifact",
        R"({"artifactId":"artifact-missing","kind":"note","title":"T","body":"B"})"},
       "Query returned no rows\n"},
      {{"call", "export_local_study_artifacts_markdown", "{}", "--save-as", target.string()},
       "No saved study artifacts to export.\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.args), c.expected) << c.args.at(1);

  // This artifact has no document, so an export filtered by doc still finds nothing.
  ok({"call", "save_local_study_artifact",
      R"({"kind":"note","title":"Elsewhere","body":"B","sourceChunkIds":[]})"});
  EXPECT_EQ(error({"call", "export_local_study_artifacts_markdown",
                   Json{{"documentId", doc}}.dump(), "--save-as", target.string()}),
            "No saved study artifacts to export.\n");
  // An artifact now exists, so this failure comes from having no --save-as path chosen.
  EXPECT_EQ(error({"call", "export_local_study_artifacts_markdown"}), "No export file selected\n");
  // None of the failed exports created the file.
  EXPECT_FALSE(std::filesystem::exists(target));
  // Deleting an unknown id is not an error.
  EXPECT_EQ(ok({"call", "delete_local_study_artifact", R"({"artifactId":"artifact-missing"})"}),
            "artifact-missing");
}

// Several MB of body, markup in the title, odd white space around the kind
// and thousands of passage ids go in through standard input and come out
// unchanged, in the list and in the exported file.
TEST_F(ArtifactCommands, LargeAndOddInputRoundTrips) {
  std::string body;
  while (body.size() < 5'000'000) body += "<p onclick=\"x\">$$\\int_0^1$$ & ünï 🎓</p>\n";
  Json ids = Json::array();
  std::string sources;
  // 4000 ids, with sources built as the ", "-joined line the export should end with.
  for (int i = 0; i < 4000; ++i) {
    ids.push_back("chunk-local-1-" + std::to_string(i));
    sources += (i > 0 ? ", " : "") + ids.back().get<std::string>();
  }
  const std::string title = "<img src=x onerror=alert(1)> **bold** `code`";
  // Unicode white space on both sides of the kind is trimmed before lower-casing.
  const Json args{{"kind", "\u2009\u00a0Explanation\u3000\u2029"},
                  {"title", title},
                  {"body", body},
                  {"sourceChunkIds", ids}};
  // "-" makes the CLI read its JSON arguments from standard input, which keeps megabytes out of
  // argv.
  const Json saved = ok({"call", "save_local_study_artifact", "-"}, args.dump());
  EXPECT_EQ(saved["kind"], "explanation");

  const Json listed = ok({"call", "list_local_study_artifacts"});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["title"], title);
  // EXPECT_TRUE over == keeps a failure from printing megabytes of text.
  EXPECT_TRUE(listed[0]["body"] == body);
  EXPECT_EQ(listed[0]["source_chunk_ids"], ids);

  const auto target = home_.path() / "big.md";
  // "{}" sets no filter, so every artifact is exported.
  ok({"call", "export_local_study_artifacts_markdown", "{}", "--save-as", target.string()});
  const std::string expected = "# Orvane Tutor Study Artifacts\n\n## " + title +
                               " (explanation)\n\n" + body + "\n\nSources: " + sources + "\n";
  EXPECT_TRUE(platform::read_file(target).value() == expected);
}

}  // namespace
}  // namespace orvane::test_support
