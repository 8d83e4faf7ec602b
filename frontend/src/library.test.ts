import { describe, expect, test } from "vitest";
import { formatBadge, importFailureText, parseTags, shortPath, statusLabel, visibleDocuments } from "./library";
import { CommandError } from "./ipc";
import type { LocalDocument } from "./generated/records";

function doc(title: string, path: string, extra: Partial<LocalDocument> = {}): LocalDocument {
  return { id: title, title, path, status: "imported", created_at: 0, tags: [], favorite: false, last_opened_at: null, ...extra };
}

const library = [
  doc("Notes", "/home/me/Study/notes.MD", { tags: ["biology", "exam"], status: "chunked" }),
  doc("Cells", "/home/me/exam-2026/cells.pdf", { favorite: true }),
  doc("Plants", "/home/me/Study/plants.markdown"),
  doc("Atlas", "/home/me/Study/atlas.pdf", { status: "chunked", favorite: true }),
  doc("README", "/home/me/README"),
];

const noFilters = { documentSearch: "", statusFilter: "", formatFilter: "", favoritesOnly: false };

describe("visibleDocuments", () => {
  test.each([
    ["no filter keeps all, in order", {}, ["Notes", "Cells", "Plants", "Atlas", "README"]],
    ["search in tags and in a folder of the path", { documentSearch: "exam" }, ["Notes", "Cells"]],
    ["search is trimmed and case-blind", { documentSearch: "  ATLAS " }, ["Atlas"]],
    ["search spans title and path", { documentSearch: "cells /home" }, ["Cells"]],
    ["format md keeps .MD but not .markdown", { formatFilter: "md" }, ["Notes"]],
    ["format pdf", { formatFilter: "pdf" }, ["Cells", "Atlas"]],
    ["status", { statusFilter: "chunked" }, ["Notes", "Atlas"]],
    ["favourites only", { favoritesOnly: true }, ["Cells", "Atlas"]],
    ["all four together", { documentSearch: "study", statusFilter: "chunked", formatFilter: "pdf", favoritesOnly: true }, ["Atlas"]],
    ["nothing matches", { documentSearch: "chemistry" }, []],
  ])("%s", (_name, filters, expected) => {
    expect(visibleDocuments(library, { ...noFilters, ...filters }).map((d) => d.title)).toEqual(expected);
  });
});

describe("short paths and badges", () => {
  test.each([
    ["C:\\Users\\me\\Study\\bio.pdf", ".../Study/bio.pdf", "PDF"],
    ["/home/me/notes.md", ".../me/notes.md", "MD"],
    ["/notes.md", "/notes.md", "MD"],
    ["Study/bio.docx", "Study/bio.docx", "DOCX"],
    ["/srv/archive.markdown", "/srv/archive.markdown", "MARK"],
    ["README", "README", "READ"],
    ["/srv/file.", "/srv/file.", "DOC"],
    ["/a/b/ärger.épub", ".../b/ärger.épub", "ÉPUB"],
  ])("%s", (path, short, badge) => {
    expect(shortPath(path)).toBe(short);
    expect(formatBadge(path)).toBe(badge);
  });
});

test.each([
  ["a, , b,a", ["a", "b", "a"]],
  ["  exam  ", ["exam"]],
  [",,", []],
  ["", []],
])("tags typed as %j", (text, expected) => {
  expect(parseTags(text)).toEqual(expected);
});

test.each([
  ["chunked", "Ready for AI"],
  ["imported", "Added"],
  ["archived", "archived"],
])("status %s reads %s", (status, label) => {
  expect(statusLabel(status)).toBe(label);
});

test.each([
  [
    "a closed single dialog",
    new CommandError("open_local_document", "No file selected.", "dialog.cancelled"),
    "No file selected.",
  ],
  [
    "a closed multiple dialog",
    new CommandError("open_local_documents", "No files selected.", "dialog.cancelled"),
    "No file selected.",
  ],
  [
    "a closed dialog whatever its wording",
    new CommandError("open_local_documents", "The dialog was closed.", "dialog.cancelled"),
    "No file selected.",
  ],
  [
    "a failure whose words mention a missing selection",
    new CommandError("open_local_document", "No file selected in the archive"),
    "Could not open the selected document.\nNo file selected in the archive",
  ],
  [
    "any other failure",
    new CommandError("open_local_document", "Unsupported document format: .exe"),
    "Could not open the selected document.\nUnsupported document format: .exe",
  ],
])("import failure: %s", (_name, error, expected) => {
  expect(importFailureText(error)).toBe(expected);
});
