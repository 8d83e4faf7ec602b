import { expect, test } from "vitest";
import { isSendingEnter } from "./study";
import { forgetStudy, pendingArtifact, setPendingArtifact, studyOf, updateStudy } from "./study_state";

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
