import { describe, expect, test } from "vitest";
import { applyJob, folderImport, folderImportText, jobOf, jobText } from "./jobs";
import type { FolderImportSummary, JobInfo } from "./generated/records";

function summary(extra: Partial<FolderImportSummary> = {}): FolderImportSummary {
  return { folder: "/home/me/Course", current: "", imported: 0, skipped: 0, failed: [], ...extra };
}

function folderJob(extra: Partial<JobInfo> = {}): JobInfo {
  return {
    id: "job-1",
    kind: "folder_import",
    document_id: "",
    state: "running",
    done: 0,
    total: 0,
    message: "",
    error: "",
    resumed: false,
    summary: summary(),
    ...extra,
  };
}

describe("folderImportText", () => {
  test.each([
    [
      "running: the file it is on",
      folderJob({ done: 36, total: 212, summary: summary({ current: "Lecture 05.pdf" }) }),
      "Importing 37 of 212: Lecture 05.pdf",
    ],
    ["the last file does not count past the total", folderJob({ done: 3, total: 3, summary: summary({ current: "c.md" }) }), "Importing 3 of 3: c.md"],
    [
      "done, with each failure on a line of its own",
      folderJob({
        state: "done",
        summary: summary({
          imported: 3,
          skipped: 1,
          failed: [
            { file: "Week 2/broken.docx", reason: "Not a DOCX." },
            { file: "locked", reason: "This folder could not be read: Permission denied (os error 13)" },
          ],
        }),
      }),
      "Folder imported: 3 added, 1 already in the library, 2 failed.\nWeek 2/broken.docx: Not a DOCX.\nlocked: This folder could not be read: Permission denied (os error 13)",
    ],
    ["cancelled", folderJob({ state: "cancelled", summary: summary({ imported: 5 }) }), "Folder import cancelled: 5 added, 0 already in the library, 0 failed."],
    ["failed before it began", folderJob({ state: "failed", error: "The library is locked.", summary: null }), "The library is locked."],
  ])("%s", (_name, job, expected) => {
    expect(folderImportText(job)).toBe(expected);
  });
});

describe("applyJob", () => {
  test("a folder import is kept apart from the documents' jobs, and a running one stays in view", () => {
    applyJob(folderJob({ id: "job-a", state: "running" }));
    expect(folderImport()?.id).toBe("job-a");
    expect(jobOf("")).toBeUndefined();
    // Another import that ends while the first runs does not hide it.
    applyJob(folderJob({ id: "job-b", state: "done" }));
    expect(folderImport()?.id).toBe("job-a");
    applyJob(folderJob({ id: "job-a", state: "done" }));
    applyJob(folderJob({ id: "job-c", state: "queued" }));
    expect(folderImport()?.id).toBe("job-c");
  });
});

describe("jobText of the semantic search job", () => {
  const embedding = (extra: Partial<JobInfo>) =>
    folderJob({ kind: "passage_embedding", document_id: "doc-1", summary: null, total: 3, ...extra });
  test.each([
    ["running: the units done so far", embedding({ done: 1 }), "Preparing semantic search: 1 of 3"],
    ["queued", embedding({ state: "queued" }), "Preparing semantic search: 0 of 3"],
    [
      "failed, with the server's reason",
      embedding({ state: "failed", error: "Ollama is not reachable at http://127.0.0.1:11434 (Connection refused)." }),
      "Could not prepare semantic search: Ollama is not reachable at http://127.0.0.1:11434 (Connection refused).",
    ],
    ["cancelled", embedding({ state: "cancelled" }), "Preparing semantic search was cancelled."],
    ["done", embedding({ state: "done", done: 3 }), "Ready for semantic search."],
  ])("%s", (_name, job, expected) => {
    expect(jobText(job)).toBe(expected);
  });
});
