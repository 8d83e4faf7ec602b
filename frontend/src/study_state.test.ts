import { expect, test } from "vitest";
import { isSendingEnter, messageText } from "./study";
import { forgetStudy, pendingArtifact, setPendingArtifact, studyOf, updateStudy, type BoxContent } from "./study_state";

test("each document keeps its own question and answers; removing one forgets it and its waiting result", () => {
  updateStudy("doc-a", { question: "What is ATP?", chat: { kind: "message", key: "desktop.localChatFailed" } });
  updateStudy("doc-b", { question: "Why?" });
  updateStudy("doc-a", { selection: "mitochondria" });
  expect(studyOf("doc-a")).toMatchObject({ question: "What is ATP?", selection: "mitochondria", action: null });
  expect(studyOf("doc-a").chat).toEqual({ kind: "message", key: "desktop.localChatFailed" });
  expect(studyOf("doc-b")).toMatchObject({ question: "Why?", selection: "", chat: null });
  expect(studyOf("never-opened")).toEqual({ question: "", selection: "", chat: null, action: null, saveNote: null });

  setPendingArtifact({ documentId: "doc-a", kind: "summary", title: "Summary · A", body: "…", sourceChunkIds: [] });
  forgetStudy("doc-b");
  expect(pendingArtifact()?.documentId).toBe("doc-a");
  forgetStudy("doc-a");
  expect([studyOf("doc-a").question, pendingArtifact()]).toEqual(["", null]);
});

test.each([
  [{ key: "Enter", isComposing: false, keyCode: 13 }, true],
  // An input method ends its composition with Enter: WebKit marks it both ways.
  [{ key: "Enter", isComposing: true, keyCode: 13 }, false],
  [{ key: "Enter", isComposing: false, keyCode: 229 }, false],
  [{ key: "a", isComposing: false, keyCode: 65 }, false],
])("Enter sends only outside a composition: %j", (event, sends) => {
  expect(isSendingEnter(event)).toBe(sends);
});

const MESSAGES: [Extract<BoxContent, { kind: "message" }>, string][] = [
  [{ kind: "message", key: "desktop.artifactSaved", suffix: "Summary · A" }, "Artifact saved: Summary · A"],
  [{ kind: "message", key: "desktop.cardsMade", values: { count: 2 } }, "Cards made: 2"],
  [
    { kind: "message", key: "desktop.cardsMade", values: { count: 1 }, list: { key: "desktop.notMadeIntoCards", items: ["Q3: ?"] } },
    "Cards made: 1\n\nNot made into cards:\nQ3: ?",
  ],
  [{ kind: "message", key: "desktop.cardFailed", error: new Error("disk full") }, "The card could not be saved.\ndisk full"],
];

test.each(MESSAGES)("a message box reads %j in the language of the moment", (content, text) => {
  expect(messageText(content)).toBe(text);
});
