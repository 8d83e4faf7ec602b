// Import, parse, ingest and content commands through the command table, and
// the CLI's dialog answers, against a real library.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ingest/import.h"
#include "library/content.h"
#include "support/library_fixture.h"
#include "support/zip_builder.h"

namespace orvane::test_support {
namespace {

// Adds nothing to LibraryTest; each test below runs its commands against the real library that
// fixture provides.
class ImportCommands : public LibraryTest {};

using test_support::write_zip;

// The replacement character U+FFFD in UTF-8; the expected path text shows it wherever a chosen
// path held bytes that are not valid UTF-8.
const std::string kFffd = "\xEF\xBF\xBD";

// Joins count blocks of size copies of letter with a blank line between them. For example,
// paragraphs(3, 'b', 1000) gives 3 × 1000 + 2 × 2 = 3004 characters. A count of 0 gives an empty
// string.
std::string paragraphs(int count, char letter, std::size_t size) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    // The separator goes before every block but the first, so the text never starts or ends with a
    // blank line.
    if (i > 0) text += "\n\n";
    text += std::string(size, letter);
  }
  return text;
}

// With no paths given, the dialog counts as closed. Each command then fails with its own singular
// or plural message, and nothing is registered.
TEST_F(ImportCommands, CancelledDialogsRegisterNothing) {
  EXPECT_EQ(error("open_local_document"), "No file selected");
  EXPECT_EQ(error("open_local_documents"), "No files selected");
  EXPECT_EQ(ok("list_local_documents"), Json::array());
}

// The failures the page reacts to carry a code and the values of their text,
// through every layer up to the command's answer.
TEST_F(ImportCommands, FailuresCarryTheCodeThePageDecidesBy) {
  // Whitespace only, so parsing finds no text; the error's format param comes from the .md
  // extension.
  const std::string blank = add("blank.md", " \n");
  const std::string gone = add("gone.txt", "soon gone");
  // Registered first and removed afterwards, so the record exists but every read of its file
  // fails.
  std::filesystem::remove(home_.path() / "gone.txt");
  // The system's text for a missing file, in the "(os error N)" form the commands report.
  const std::string not_found = "No such file or directory (os error 2)";
  struct Case {
    std::string name;
    Result<Json> outcome;
    std::string_view code;
    ErrorParams params;
  };
  // Every outcome is computed here, in the listed order, while the array is built; the loop below
  // only inspects the results.
  const Case cases[] = {
      {"single dialog closed", run("open_local_document"), errc::kDialogCancelled, {}},
      {"several-files dialog closed", run("open_local_documents"), errc::kDialogCancelled, {}},
      {"no text",
       run("parse_local_document", by_id(blank)),
       errc::kDocumentNoText,
       {{"format", "MD"}}},
      {"the reader failed",
       run("parse_local_document", by_id(gone)),
       errc::kDocumentParseFailed,
       {{"error", not_found}}},
      {"bytes unreadable",
       run("read_local_document_bytes", by_id(gone)),
       errc::kDocumentReadFailed,
       {{"error", not_found}}},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.outcome) << c.name;
    // The code is what the page branches on, so it is compared exactly; the full error is streamed
    // only to make a failure readable.
    EXPECT_EQ(c.outcome.error().code, c.code) << c.name << ": " << c.outcome.error();
    EXPECT_EQ(c.outcome.error().params, c.params) << c.name;
  }
  // An id that is not in the library fails in the database layer, and that error carries an empty
  // code.
  EXPECT_EQ(run("parse_local_document", by_id("local-missing")).error().code, "")
      << "a database error has no code";
}

TEST_F(ImportCommands, StopsAtTheFirstFileTheReaderRefuses) {
  const auto a = home_.write_file("a.txt", "a");
  const auto b = home_.write_file("b.txt", "b");
  const auto c = home_.write_file("c.txt", "c");
  // Refuses only b's path and records each path it did allow, so the test can see how far the
  // import got.
  RefusingScope refusing({b.string()});
  auto outcome = run("open_local_documents", nlohmann::json::object(), {a, b, c}, &refusing);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(),
            "Unable to expose the selected document to the reader: path is outside the allowed "
            "scope");
  // Only a was ever allowed, which shows c was never tried once b was refused.
  EXPECT_EQ(refusing.allowed, std::vector<std::string>{a.string()});
  // The failure does not undo a: it was exposed and registered before b was reached, and it stays
  // listed.
  const Json listed = ok("list_local_documents");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["path"], a.string());

  // The single-file dialog does not register a file it could not expose.
  EXPECT_FALSE(run("open_local_document", nlohmann::json::object(), {b}, &refusing));
  EXPECT_EQ(ok("list_local_documents").size(), 1u);
}

TEST_F(ImportCommands, OpensSeveralFilesInDialogOrder) {
  const auto a = home_.write_file("a.md", "# A\n\nalpha");
  const auto b = home_.write_file("B.TXT", "beta");
  // The two paths are handed to the dialog in this order, and the results must come back in the
  // same order.
  const Json opened = ok("open_local_documents", nlohmann::json::object(), {a, b});
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0]["file"], Json({{"path", a.string()}, {"name", "a.md"}}));
  EXPECT_EQ(opened[1]["file"]["name"], "B.TXT");
  for (const auto& item : opened) {
    EXPECT_EQ(item["library_record"]["status"], "imported");
    // A freshly opened document is titled by its file name.
    EXPECT_EQ(item["library_record"]["title"], item["file"]["name"]);
    EXPECT_TRUE(scope_.contains(item["file"]["path"].get<std::string>()));
  }
  // The file object comes before library_record in each item; this relies on Json keeping keys in
  // insertion order.
  EXPECT_EQ(opened[0].begin().key(), "file");
}

TEST_F(ImportCommands, NamesChosenFilesByTheirLastComponent) {
  struct Case {
    std::string path;
    std::string path_text;
    std::string name;
  };
  const std::string dir = home_.path().string();
  // The first case's last component is not valid UTF-8, so its name falls back to "document". In
  // the second case only the parent folder is invalid, so the name ok.md survives. A trailing
  // slash is dropped before the name is taken, and "/" has no last component at all.
  const Case cases[] = {
      {dir + "/bad\xff.txt", dir + "/bad" + kFffd + ".txt", "document"},
      {dir + "/\xc3/ok.md", dir + "/" + kFffd + "/ok.md", "ok.md"},
      {dir + "/line\nbreak.txt", dir + "/line\nbreak.txt", "line\nbreak.txt"},
      {dir + "/folder/", dir + "/folder/", "folder"},
      {"/", "/", "document"},
  };
  for (const Case& c : cases) {
    const ingest::PickedFile file = ingest::describe_picked_file(c.path);
    EXPECT_EQ(file.path, c.path_text) << c.path;
    EXPECT_EQ(file.name, c.name) << c.path;
  }
  // A newline is a legal byte in a file name; it passes unchanged into the picked name and into
  // the record's title.
  const auto line_break = home_.write_file("line\nbreak.txt", "x");
  const Json opened = ok("open_local_document", nlohmann::json::object(), {line_break});
  EXPECT_EQ(opened["file"]["name"], "line\nbreak.txt");
  EXPECT_EQ(opened["library_record"]["title"], "line\nbreak.txt");
}

// What is no readable document is refused when it is chosen, neither exposed
// nor registered: a name repaired to valid UTF-8 could merge two files into
// one record, and a folder, a missing path or a FIFO would only fail (or,
// the FIFO, hang) when read.
TEST_F(ImportCommands, RefusesChosenPathsThatAreNoReadableDocument) {
  // Refusals are checked against a folder, a FIFO and two names that differ only in an invalid
  // byte.
  const std::string dir = home_.path().string();
  // Once repaired, both names read as bad + U+FFFD + .txt, which is why their expected messages
  // are identical.
  home_.write_file("bad\xff.txt", "first");
  home_.write_file("bad\xfe.txt", "second");
  std::filesystem::create_directories(home_.path() / "folder.pdf");
  // The FIFO must exist for its case to mean anything; if mkfifo fails, the test stops here.
  ASSERT_EQ(::mkfifo((home_.path() / "pipe.txt").c_str(), 0600), 0);
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {dir + "/bad\xff.txt", "Unable to add " + dir + "/bad" + kFffd +
                                 ".txt to the library: its name is not valid UTF-8. Rename the "
                                 "file and add it again."},
      {dir + "/bad\xfe.txt", "Unable to add " + dir + "/bad" + kFffd +
                                 ".txt to the library: its name is not valid UTF-8. Rename the "
                                 "file and add it again."},
      {dir + "/gone.txt",
       "Unable to add " + dir + "/gone.txt to the library: No such file or directory (os error 2)"},
      {dir + "/folder.pdf",
       "Unable to add " + dir + "/folder.pdf to the library: it is a folder, not a document."},
      {dir + "/pipe.txt",
       "Unable to add " + dir + "/pipe.txt to the library: it is not a regular file."},
  };
  for (const auto& c : cases) {
    // The single-file and several-file dialogs refuse each path with the same message.
    EXPECT_EQ(error("open_local_document", nlohmann::json::object(), {c.path}), c.error) << c.path;
    EXPECT_EQ(error("open_local_documents", nlohmann::json::object(), {c.path}), c.error) << c.path;
    // A refused path is never handed to the reader's scope.
    EXPECT_FALSE(scope_.contains(c.path)) << c.path;
  }
  EXPECT_EQ(ok("list_local_documents"), Json::array());
}

TEST_F(ImportCommands, ParsesAOnePageText) {
  const auto id = add("notes.txt", "First paragraph.\n\nSecond paragraph.\n");
  const Json parsed = ok("parse_local_document", by_id(id));
  // The parse's answer must equal a fresh read of the stored content, so the parse stores what it
  // returns.
  EXPECT_EQ(parsed, ok("get_local_document_content", by_id(id)));
  EXPECT_EQ(parsed["document"]["status"], "chunked");
  ASSERT_EQ(parsed["sections"].size(), 1u);
  const Json& section = parsed["sections"][0];
  // A plain-text file gives one section of kind document, titled by the file name, with the
  // trailing newline trimmed.
  EXPECT_EQ(section, Json({{"id", "section-" + id + "-0"},
                           {"document_id", id},
                           {"title", "notes.txt"},
                           {"kind", "document"},
                           {"position", 0},
                           {"text", "First paragraph.\n\nSecond paragraph."}}));
  ASSERT_EQ(parsed["chunks"].size(), 1u);
  EXPECT_EQ(parsed["chunks"][0], Json({{"id", "chunk-" + id + "-0"},
                                       {"document_id", id},
                                       {"section_id", "section-" + id + "-0"},
                                       {"position", 0},
                                       {"text", "First paragraph.\n\nSecond paragraph."},
                                       {"token_count", 4}}));
  EXPECT_EQ(parsed["extracted_text"], section["text"]);
  EXPECT_EQ(parsed["diagnostics"],
            Json::array({{{"level", "info"},
                          {"code", "parse_complete"},
                          {"message",
                           "TXT document prepared with 1 sections, 1 indexed passages and 35 "
                           "readable characters."}}}));
  // The keys must also appear in this fixed order, not merely be present.
  std::vector<std::string> keys;
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"document", "sections", "chunks", "extracted_text",
                                            "diagnostics"}));
}

// Content is read here without any parse, so no sections or chunks exist. The diagnostics then add
// a warning for each of the two empty lists.
TEST_F(ImportCommands, NeverParsedDocumentReportsThreeDiagnostics) {
  const auto id = add("book.pdf", "%PDF-");
  const Json content = ok("get_local_document_content", by_id(id));
  EXPECT_EQ(content["sections"], Json::array());
  EXPECT_EQ(content["chunks"], Json::array());
  EXPECT_EQ(content["extracted_text"], "");
  EXPECT_EQ(content["diagnostics"], Json::parse(R"([
    {"level":"info","code":"parse_complete","message":"PDF document prepared with 0 sections, 0 indexed passages and 0 readable characters."},
    {"level":"warning","code":"no_sections","message":"No sections are available for this document."},
    {"level":"warning","code":"no_chunks","message":"No indexed passages are available for AI assistance yet."}])"));
  EXPECT_EQ(content["document"]["status"], "imported");
}

// Forty 1000-character paragraphs make forty passages. After the file is rewritten with three, the
// re-parse must leave exactly three.
TEST_F(ImportCommands, ReparseReplacesAllPassages) {
  const auto id = add("long.txt", paragraphs(40, 'a', 1000));
  EXPECT_EQ(ok("parse_local_document", by_id(id))["chunks"].size(), 40u);
  home_.write_file("long.txt", paragraphs(3, 'b', 1000));
  const Json parsed = ok("parse_local_document", by_id(id));
  ASSERT_EQ(parsed["chunks"].size(), 3u);
  // Positions restart at 0 rather than continuing from the earlier 40.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(parsed["chunks"][i]["position"], i);
  // The whole table is counted, since this document is the only one in the library; no passage
  // from the first parse may remain.
  EXPECT_EQ(count("SELECT COUNT(*) FROM local_chunks"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM local_sections"), 1);
}

TEST_F(ImportCommands, CountsCharactersNotBytes) {
  const auto id = add("x.md", "unused");
  // Sections are inserted directly, so the content command joins them without any parse. The .md
  // extension is what gives the MD format.
  exec(
      "INSERT INTO local_sections (id, document_id, title, kind, position, text, created_at, "
      "updated_at) VALUES ('s0', '" +
      id + "', 't', 'document', 0, 'é', 1, 1), ('s1', '" + id +
      "', 't', 'document', 1, 'b', 1, 1)");
  const Json content = ok("get_local_document_content", by_id(id));
  // Sections are joined with a blank line.
  EXPECT_EQ(content["extracted_text"], "é\n\nb");
  // é is one character but two bytes, so "é\n\nb" counts 1 + 2 + 1 = 4 characters, where a byte
  // count would give 5.
  EXPECT_EQ(content["diagnostics"][0]["message"],
            "MD document prepared with 2 sections, 0 indexed passages and 4 readable characters.");
  EXPECT_EQ(content["diagnostics"][1]["code"], "no_chunks");
}

TEST_F(ImportCommands, ParseRefusesOrReportsBadFiles) {
  const auto dir = home_.path();
  struct Case {
    std::string name;
    std::optional<std::string> contents;  // nullopt: gone, or replaced, after it was chosen
    std::string error;
  };
  // The format comes from the extension alone: .rtf is unsupported, and so are README and ".txt",
  // which are treated as having no extension.
  const std::string unsupported =
      "Unsupported local parse format. TXT, Markdown, DOCX, EPUB, PPTX and PDF are supported "
      "first.";
  const Case cases[] = {
      {"notes.rtf", "{\\rtf1 hi}", unsupported},
      {"README", "plain words", unsupported},
      {".txt", "hidden file without extension", unsupported},
      {"blank.txt", " \n\n\t \r\n", "No readable TXT text content found."},
      {"empty.md", "", "No readable MD text content found."},
      {"latin1.txt", "caf\xe9", "stream did not contain valid UTF-8"},
      {"gone.txt", std::nullopt, "No such file or directory (os error 2)"},
      {"folder.txt", std::nullopt, "Is a directory (os error 21)"},
      {"pipe.txt", std::nullopt, "Not a regular file"},
      {"pipe.docx", std::nullopt, "Not a regular file"},
      {"pipe.pdf", std::nullopt, "PDF text extraction failed: Not a regular file"},
  };
  for (const Case& c : cases) {
    const auto path = dir / c.name;
    // Each file is written before it is chosen, with a placeholder where the case swaps it out
    // later, so the open always succeeds.
    home_.write_file(c.name, c.contents.value_or("chosen while it was a file"));
    const Json opened = ok("open_local_document", nlohmann::json::object(), {path});
    const std::string id = opened["library_record"]["id"];
    if (!c.contents) {
      // Replaced after it was chosen; a FIFO must not block the reader.
      std::filesystem::remove(path);
      if (c.name.starts_with("folder")) std::filesystem::create_directories(path);
      if (c.name.starts_with("pipe")) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      }
    }
    // A PDF failure carries the extraction prefix; the other formats report the system or decoder
    // text bare.
    EXPECT_EQ(error("parse_local_document", by_id(id)), c.error) << c.name;
    if (c.name.starts_with("pipe")) {
      EXPECT_EQ(error("read_local_document_bytes", by_id(id)),
                "Unable to read the selected document: Not a regular file");
    }
    const Json content = ok("get_local_document_content", by_id(id));
    // A failed parse leaves the record's status at imported.
    EXPECT_EQ(content["document"]["status"], "imported") << c.name;
  }
  // An unknown id reaches the database lookup in every command and fails with the same "no rows"
  // text.
  EXPECT_EQ(error("parse_local_document", by_id("local-missing")), "Query returned no rows");
  EXPECT_EQ(error("get_local_document_content", by_id("local-missing")), "Query returned no rows");
  EXPECT_EQ(error("read_local_document_bytes", by_id("local-missing")), "Query returned no rows");
  EXPECT_EQ(error("ingest_local_document_text", {{"documentId", "local-missing"}, {"text", "x"}}),
            "Query returned no rows");
}

// The parse keeps what could be read and says, naming the part, what could
// not: the diagnostics the stored content gives, then one warning per part.
TEST_F(ImportCommands, ParseReportsThePartsTheReaderLeftOut) {
  const auto path = home_.path() / "book.epub";
  // The spine lists a then b. Part b holds a byte that is not valid UTF-8, so only a can be read.
  write_zip(path,
            {{"c.opf", R"(<package><manifest><item id="a" href="a.xhtml"/>)"
                       R"(<item id="b" href="b.xhtml"/></manifest>)"
                       R"(<spine><itemref idref="a"/><itemref idref="b"/></spine></package>)"},
             {"a.xhtml", "<html><body><p>Readable chapter</p></body></html>"},
             {"b.xhtml", "<html><body><p>Latin-1 without a declaration: \xE9</p></body></html>"}});
  const std::string id =
      ok("open_local_document", nlohmann::json::object(), {path})["library_record"]["id"];
  // The parse still succeeds, keeping a's text and reporting b as a skipped part.
  const Json parsed = ok("parse_local_document", by_id(id));
  EXPECT_EQ(parsed["extracted_text"], "Readable chapter");
  ASSERT_EQ(parsed["diagnostics"].size(), 2u);
  EXPECT_EQ(parsed["diagnostics"][0]["code"], "parse_complete");
  EXPECT_EQ(parsed["diagnostics"][1],
            Json({{"level", "warning"},
                  {"code", "part_skipped"},
                  {"message",
                   "The EPUB part b.xhtml could not be read and was left out: stream did not "
                   "contain valid UTF-8"}}));
}

TEST_F(ImportCommands, UnreadableFileGivesTheSystemText) {
  // Permission bits do not stop root, so the test cannot make the file unreadable for it.
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  const auto id = add("secret.txt", "hidden");
  // Mode 0 leaves the owner no read permission, so both the parser and the byte reader hit EACCES.
  chmod((home_.path() / "secret.txt").c_str(), 0);
  EXPECT_EQ(error("parse_local_document", by_id(id)), "Permission denied (os error 13)");
  EXPECT_EQ(error("read_local_document_bytes", by_id(id)),
            "Unable to read the selected document: Permission denied (os error 13)");
}

TEST_F(ImportCommands, ParsesMarkdownAndCaseInsensitiveExtensions) {
  // The extension is matched without regard to case, and .markdown counts as Markdown.
  for (const char* name : {"guide.markdown", "GUIDE.MD", "Notes.Txt"}) {
    const auto id = add(name, "# Start\n\nintro\n\n## Details\n\nmore");
    const Json parsed = ok("parse_local_document", by_id(id));
    // Two headings give two sections; the second takes its heading as its title.
    ASSERT_EQ(parsed["sections"].size(), 2u) << name;
    EXPECT_EQ(parsed["sections"][1]["title"], "Details");
    EXPECT_EQ(parsed["sections"][1]["kind"], "markdown_heading");
  }
}

TEST_F(ImportCommands, IngestStoresTextExactlyAsReceived) {
  // The file content is never read here: ingest stores the text that is passed in.
  const auto id = add("slides.docx", "PK");
  // Whitespace alone is rejected, including the ideographic space and the no-break space in the
  // next case. The message names PDF whatever the file's format.
  EXPECT_EQ(error("ingest_local_document_text", {{"documentId", id}, {"text", "   "}}),
            "No readable text was found in this PDF.");
  EXPECT_EQ(error("ingest_local_document_text", {{"documentId", id}, {"text", "\u3000\n\u00a0"}}),
            "No readable text was found in this PDF.");

  // The leading blank lines become an empty first section titled by the file name. Each CRLF
  // becomes LF, while the no-break space is kept.
  const std::string text = "\n\n# Page 1\r\n\r\nalpha\u00a0beta\n\n# Page 2\n\ngamma";
  const Json parsed = ok("ingest_local_document_text", {{"documentId", id}, {"text", text}});
  ASSERT_EQ(parsed["sections"].size(), 3u);
  EXPECT_EQ(parsed["sections"][0]["text"], "");
  EXPECT_EQ(parsed["sections"][0]["title"], "slides.docx");
  EXPECT_EQ(parsed["sections"][1]["text"], "# Page 1\n\nalpha\u00a0beta");
  // The empty section gets no passage, so the first passage belongs to section 1.
  ASSERT_EQ(parsed["chunks"].size(), 2u);
  EXPECT_EQ(parsed["chunks"][0]["section_id"], "section-" + id + "-1");
  EXPECT_EQ(parsed["chunks"][0]["position"], 0);
  EXPECT_EQ(parsed["document"]["status"], "chunked");
  EXPECT_TRUE(parsed["diagnostics"][0]["message"].get<std::string>().starts_with("DOCX document"));

  // A name without an extension is reported as the UNKNOWN format.
  const auto bare = add("notes", "");
  const Json unknown = ok("ingest_local_document_text", {{"documentId", bare}, {"text", "words"}});
  EXPECT_EQ(unknown["diagnostics"][0]["message"],
            "UNKNOWN document prepared with 1 sections, 1 indexed passages and 5 readable "
            "characters.");
}

TEST_F(ImportCommands, FailedReplacementKeepsTheOldContentAndStatus) {
  const auto id = add("a.txt", "old text");
  ok("parse_local_document", by_id(id));
  // A marker value: if the failed ingest touched the document row, this value would change.
  exec("UPDATE local_documents SET updated_at = 7 WHERE id = '" + id + "'");
  const Json before = ok("get_local_document_content", by_id(id));
  // A write that fails half-way through the passages, as a full disk would.
  exec(
      "CREATE TRIGGER refuse_boom BEFORE INSERT ON local_chunks WHEN NEW.text LIKE '%boom%' "
      "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
  // The trigger aborts when the passage containing "boom" is inserted, after earlier rows of the
  // same write.
  EXPECT_EQ(
      error("ingest_local_document_text", {{"documentId", id}, {"text", "# A\nfine\n# B\nboom"}}),
      "disk I/O error");
  // The content and the timestamp are exactly as before, so the whole replacement is rolled back
  // together.
  EXPECT_EQ(ok("get_local_document_content", by_id(id)), before);
  EXPECT_EQ(count("SELECT updated_at FROM local_documents"), 7);

  // On a first parse the same abort leaves no sections and keeps the status at imported.
  const auto fresh = add("b.txt", "boom");
  EXPECT_EQ(error("parse_local_document", by_id(fresh)), "disk I/O error");
  EXPECT_EQ(count("SELECT COUNT(*) FROM local_sections WHERE document_id = '" + fresh + "'"), 0);
  EXPECT_EQ(ok("get_local_document_content", by_id(fresh))["document"]["status"], "imported");
}

TEST_F(ImportCommands, GuardTurnsABreakdownIntoTheFixedTextAndRollsBack) {
  const auto id = add("a.txt", "kept text");
  ok("parse_local_document", by_id(id));
  auto database = db();
  // An exception thrown inside the transaction must roll back its delete and then reach
  // guard_parse as the fixed message.
  auto outcome = ingest::guard_parse([&]() -> Result<library::ParsedDocument> {
    auto done = library::in_transaction(database, [&]() -> Result<void> {
      (void)database.exec("DELETE FROM local_chunks");
      throw std::runtime_error("extractor broke down");
    });
    // Never reached, because of the throw above; it exists only so the lambda returns a Result.
    return fail(done.error());
  });
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(),
            "Document analysis could not be completed for this file. The reader can still open "
            "it.");
  // The one passage from the earlier parse survives, so the delete was rolled back.
  EXPECT_EQ(count("SELECT COUNT(*) FROM local_chunks"), 1);

  auto passes =
      ingest::guard_parse([]() -> Result<library::ParsedDocument> { return fail("plain error"); });
  EXPECT_EQ(passes.error(), "plain error");
}

TEST_F(ImportCommands, ReadsBytesUntilTheFileIsGone) {
  // Built with an explicit length of 7, because the leading NUL would otherwise end the string.
  const std::string bytes("\x00\xff\x10text", 7);
  const auto id = add("data.pdf", bytes);
  platform::AllowSet scope;
  platform::ScriptedDialogs dialogs({}, std::nullopt);
  // Dispatched directly, rather than through ok, so the raw byte reply can be checked before it
  // becomes JSON.
  commands::CommandContext context =
      commands::for_call({.dialogs = &dialogs, .reader_scope = &scope});
  auto reply = commands::dispatch(context, "read_local_document_bytes", by_id(id));
  ASSERT_TRUE(reply && *reply);
  ASSERT_TRUE((*reply)->bytes);
  EXPECT_EQ(std::string((*reply)->bytes->begin(), (*reply)->bytes->end()), bytes);
  // As JSON the bytes become an array of numbers, 0 to 255.
  EXPECT_EQ((*reply)->to_json(), Json::array({0, 255, 16, 't', 'e', 'x', 't'}));

  std::filesystem::remove(home_.path() / "data.pdf");
  // Once the file is gone, reading fails with the system text, but the record stays in the
  // library.
  EXPECT_EQ(error("read_local_document_bytes", by_id(id)),
            "Unable to read the selected document: No such file or directory (os error 2)");
  EXPECT_EQ(ok("list_local_documents").size(), 1u);  // still in the library
}

TEST(ImportCli, OpensParsesAndReadsThroughTheCli) {
  TempHome home;
  const auto a = home.write_file("a.md", "# Title\n\nBody text.");
  const auto b = home.write_file("b.txt", "Plain body.");
  // Each --pick answers the dialog with one path, in order, so records[0] is a.md.
  auto opened =
      run_cli({"call", "open_local_documents", "--pick", a.string(), "--pick", b.string()});
  ASSERT_EQ(opened.exit_code, 0) << opened.err;
  const auto records = nlohmann::json::parse(opened.out);
  ASSERT_EQ(records.size(), 2u);
  for (const auto& record : records) EXPECT_EQ(record["library_record"]["status"], "imported");
  const std::string id = records[0]["library_record"]["id"];

  auto parsed = run_cli({"call", "parse_local_document", R"({"documentId":")" + id + R"("})"});
  ASSERT_EQ(parsed.exit_code, 0) << parsed.err;
  EXPECT_EQ(nlohmann::json::parse(parsed.out)["sections"][0]["title"], "Title");

  auto bytes = run_cli({"call", "read_local_document_bytes", R"({"documentId":")" + id + R"("})"});
  ASSERT_EQ(bytes.exit_code, 0) << bytes.err;
  // These are the 19 bytes of "# Title\n\nBody text.": 1 + 1 + 5 + 2 + 10.
  EXPECT_EQ(bytes.out, "[35,32,84,105,116,108,101,10,10,66,111,100,121,32,116,101,120,116,46]\n");

  const auto args = home.write_file(
      "args.json", nlohmann::json({{"documentId", id}, {"text", "From the page."}}).dump());
  // The "@" prefix makes the CLI read the JSON arguments from that file.
  auto ingested = run_cli({"call", "ingest_local_document_text", "@" + args.string()});
  ASSERT_EQ(ingested.exit_code, 0) << ingested.err;
  EXPECT_EQ(nlohmann::json::parse(ingested.out)["extracted_text"], "From the page.");

  // With no --pick, the dialog counts as closed: exit code 1, and the message goes to stderr.
  auto cancelled = run_cli({"call", "open_local_document"});
  EXPECT_EQ(cancelled.exit_code, 1);
  EXPECT_EQ(cancelled.err, "No file selected\n");
}

}  // namespace
}  // namespace orvane::test_support
