import { describe, expect, test } from "vitest";
import { artifactListMarkup, visibleArtifacts } from "./artifacts";
import { findWords, openingWords, pageOfSectionTitle } from "./passage";
import type { LocalStudyArtifact } from "./generated/records";
import { studyInputs, studyRequest, type StudyAction, type StudyFields } from "./study_request";

const PREFERENCES = { provider: "openai", model: "gpt-4o-mini" };

function fields(overrides: Partial<StudyFields> = {}): StudyFields {
  return {
    selectionBox: "",
    targetField: "English",
    mode: "document",
    quizCount: "5",
    locale: "en",
    readSelection: () => "",
    ...overrides,
  };
}

function sent(action: StudyAction, overrides: Partial<StudyFields> = {}) {
  return studyRequest(action, "doc-1", PREFERENCES, studyInputs(fields(overrides)));
}

describe("what a study action sends", () => {
  test.each([
    ["a quiz with the count 0 sends 0", "quiz", { quizCount: "0" }, { questionCount: 0 }],
    ["an empty count sends 5", "quiz", { quizCount: "" }, { questionCount: 5 }],
    ["a count past the field's bounds is sent unchanged", "quiz", { quizCount: "40" }, { questionCount: 40 }],
    ["a quiz in the document's language sends no language", "quiz", { mode: "document", targetField: "German" }, { targetLanguage: "" }],
    ["a quiz in the learner's language sends the target", "quiz", { mode: "user", targetField: "German" }, { targetLanguage: "German" }],
    ["explain in mode document still sends the target", "explain", { mode: "document", targetField: " German " }, { targetLanguage: "German", explanationLanguageMode: "document" }],
    ["a summary in mode document sends an empty language", "summary", { mode: "document", targetField: "German" }, { targetLanguage: "" }],
    ["a summary in mode user sends the target", "summary", { mode: "user", targetField: "German" }, { targetLanguage: "German" }],
    ["a cleared target with a Japanese interface: explain sends Japanese", "explain", { targetField: "  ", locale: "ja" }, { targetLanguage: "Japanese" }],
    ["a cleared target with a Japanese interface: translate sends Japanese", "translate", { targetField: "", locale: "ja" }, { targetLanguage: "Japanese" }],
    ["a missing mode control counts as document", "explain", { mode: null }, { explanationLanguageMode: "document" }],
    ["the box's trimmed text is the selection", "translate", { selectionBox: "  cells divide \n", readSelection: () => "reader" }, { selection: "cells divide" }],
    ["an empty box falls back to the reader's selection", "explain", { selectionBox: "   ", readSelection: () => "from the reader" }, { selection: "from the reader" }],
  ] as const)("%s", (_name, action, overrides, expected) => {
    expect(sent(action, overrides).args).toMatchObject(expected);
  });

  test("each action's command and its full arguments", () => {
    const overrides = { selectionBox: "x", targetField: "French", mode: "user", quizCount: "7" };
    expect(
      (["summary", "explain", "translate", "quiz"] as const).map((action) => sent(action, overrides)),
    ).toEqual([
      {
        command: "local_document_summarize",
        args: { documentId: "doc-1", targetLanguage: "French", limit: 12, ...PREFERENCES },
      },
      {
        command: "local_document_explain_selection",
        args: { documentId: "doc-1", selection: "x", targetLanguage: "French", explanationLanguageMode: "user", limit: 6, ...PREFERENCES },
      },
      {
        command: "local_document_translate_selection",
        args: { documentId: "doc-1", selection: "x", targetLanguage: "French", limit: 6, ...PREFERENCES },
      },
      {
        command: "local_document_generate_quiz",
        args: { documentId: "doc-1", questionCount: 7, targetLanguage: "French", ...PREFERENCES },
      },
    ]);
  });
});

describe("the artifact list", () => {
  const artifact = (n: number, kind: string, title = `A${n}`): LocalStudyArtifact => ({
    id: `artifact-${n}`,
    document_id: "doc-1",
    kind,
    title,
    body: "",
    source_chunk_ids: [],
    created_at: 1_700_000_000 + n,
  });
  const kinds = ["summary", "quiz", "explanation", "quiz"];
  const twenty = Array.from({ length: 20 }, (_, i) => artifact(i, i < 12 ? kinds[i % 4] : "quiz"));

  test.each([
    ["no filter: the first twelve in the order received", "", twenty.slice(0, 12).map((a) => a.id)],
    [
      "filter quiz: the first twelve quizzes",
      "quiz",
      twenty.filter((a) => a.kind === "quiz").slice(0, 12).map((a) => a.id),
    ],
    ["a kind with none", "translation", []],
  ])("%s", (_name, kind, ids) => {
    expect(visibleArtifacts(twenty, kind).map((a) => a.id)).toEqual(ids);
  });

  test("titles, kinds and ids are text, bodies rendered", () => {
    const html = artifactListMarkup([{ ...artifact(1, `<i>quiz</i>`, `<b onclick="x">T</b>`), id: `a"b`, body: "$$x$$" }], "");
    expect(html).toContain("&lt;b onclick=&quot;x&quot;&gt;T&lt;/b&gt;");
    expect(html).toContain("&lt;i&gt;quiz&lt;/i&gt;");
    expect(html).toContain(`data-edit-artifact-id="a&quot;b"`);
    expect(html).toContain(`<div class="math-block">`);
  });
});

describe("finding a cited passage", () => {
  test.each([
    ["a page title", "Page 7", 7],
    ["white space around it", " Page 12 ", 12],
    ["another title", "Introduction", 0],
    ["a page title with more words", "Page 7 notes", 0],
    ["lower case is not the hand-over's title", "page 7", 0],
  ])("%s", (_name, title, page) => {
    expect(pageOfSectionTitle(title)).toBe(page);
  });

  test.each([
    ["words across a line break", "Carbon is\n  fixed in the stroma.", ["fixed", "in", "the"], { start: 12, end: 24 }],
    ["pattern characters are plain text", "cost (a+b)* 2 here", ["(a+b)*", "2"], { start: 5, end: 13 }],
    ["absent words", "Carbon is fixed", ["is", "not"], null],
    ["no words", "anything", [], null],
  ])("%s", (_name, text, words, span) => {
    expect(findWords(text, words)).toEqual(span);
  });

  test("the opening words skip any white space and stop at eight", () => {
    expect(openingWords("  one two\nthree\tfour five six seven eight nine")).toEqual([
      "one", "two", "three", "four", "five", "six", "seven", "eight",
    ]);
  });

  test.each([
    ["a page heading", "# Page 9\n\nPlant cells hold chloroplasts.", ["Plant", "cells", "hold", "chloroplasts."]],
    ["a section heading after blank lines", "\n\n## Mitosis\r\n\r\nChromosomes separate", ["Chromosomes", "separate"]],
    ["a heading inside the text stays", "Cells divide.\n# Mitosis\nmore", ["Cells", "divide.", "#", "Mitosis", "more"]],
    ["a hash without a space is text", "#hashtag opens it", ["#hashtag", "opens", "it"]],
    ["a heading alone keeps its words", "# Only a heading", ["#", "Only", "a", "heading"]],
  ])("the opening words skip %s", (_name, text, words) => {
    expect(openingWords(text)).toEqual(words);
  });
});
